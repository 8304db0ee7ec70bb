// The generic HTTP login adapter: the client of an ISP's own sign-in endpoint, and the
// integration class built around it.
#pragma once

#include "glue/glue.hpp"

namespace aaa::webagent {

namespace py = pybind11;
using namespace pybind11::literals;
using namespace glue::literals;

inline glue::ModuleScope scope;

void define_web_agent(py::module_ m);
void define_api_integration(py::module_ m);

}  // namespace aaa::webagent
