// The Vok adapter: what its source files share.
#pragma once

#include "glue/glue.hpp"

namespace aaa::vok {

namespace py = pybind11;

inline glue::ModuleScope scope;

// VokWebAgent: the client of the Vok API.
void define_vok_web_agent(py::module_ m);
// VokCentralIntegration: the integration of type "vok.central" around a VokWebAgent.
void define_vok_central_integration(py::module_ m);

}  // namespace aaa::vok
