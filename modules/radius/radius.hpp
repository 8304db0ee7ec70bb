// The RADIUS adapter: a sign-in checked by sending the ISP's RADIUS server the request that
// radtest sends, through radclient, and the integration class built around it (a RADIUS
// server grants no packages).
#pragma once

#include <string>

#include "glue/glue.hpp"

namespace aaa::radius {

namespace py = pybind11;
using namespace pybind11::literals;

inline glue::ModuleScope scope;

// Sends one Access-Request with radclient to `server` ("host:port"): runs it without a
// shell, with `attributes` (the request's attributes in radclient's text form) on its
// standard input and the shared secret `secret` in a temporary file of mode 0600 that is
// removed when it ends, in a process group of its own, its output on /dev/null, for at most
// 6 seconds; at the bound the whole group is killed and reaped. Answers empty text when it
// ended with exit status 0 (the server accepted), otherwise why not: the exit status, the
// time-out or the reason it could not be started, never the attributes or the secret.
// Errors other than ordinary ones (interrupts) propagate, after the group is killed and
// reaped and the file removed.
std::string run_radclient(py::handle server, const std::string& attributes,
                          const std::string& secret);

// The name of an error's class, for failure lines that must not quote the error's text.
inline std::string kind_of(py::handle error) {
  return py::type::handle_of(error).attr("__name__").cast<std::string>();
}

void define_radius_client(py::module_ m);
void define_radius(py::module_ m);

}  // namespace aaa::radius
