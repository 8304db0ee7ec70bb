// The Murn adapter: what its source files share.
#pragma once

#include "glue/glue.hpp"

namespace aaa::murn {

namespace py = pybind11;

inline glue::ModuleScope scope;

// MurnWebAgent: the client of the Murn API.
void define_murn_web_agent(py::module_ m);
// MurnIntegration: the integration of type "murn" around a MurnWebAgent.
void define_murn_integration(py::module_ m);

}  // namespace aaa::murn
