// The Brimo adapter: the client of the Brimo API and the integration over it.
#pragma once

#include "glue/glue.hpp"

namespace aaa::brimo {

namespace py = pybind11;

inline glue::ModuleScope scope;

// web_agent.cpp
void define_web_agent(py::module_ m);

// integration.cpp
void define_central_integration(py::module_ m);

}  // namespace aaa::brimo
