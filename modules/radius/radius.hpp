// The RADIUS adapter: a sign-in checked by running radtest against the ISP's RADIUS server,
// and the integration class built around it (a RADIUS server grants no packages).
#pragma once

#include <string>

#include "glue/glue.hpp"

namespace aaa::radius {

namespace py = pybind11;
using namespace pybind11::literals;

inline glue::ModuleScope scope;

// Runs radtest with `arguments` (the program name first) without a shell, in a process
// group of its own, with its standard streams on /dev/null, for at most 6 seconds; at the
// bound the whole group is killed and reaped. Answers empty text when it ended with exit
// status 0, otherwise why not: the exit status, the time-out or the reason it could not be
// started, never the arguments. Errors other than ordinary ones (interrupts) propagate,
// after the group is killed and reaped.
std::string run_radtest(const py::list& arguments);

// The name of an error's class, for failure lines that must not quote the error's text.
inline std::string kind_of(py::handle error) {
  return py::type::handle_of(error).attr("__name__").cast<std::string>();
}

void define_radius_client(py::module_ m);
void define_radius(py::module_ m);

}  // namespace aaa::radius
