// The Plexa adapter: what its source files share.
#pragma once

#include "glue/glue.hpp"

namespace aaa::plexa {

namespace py = pybind11;

inline glue::ModuleScope scope;

// PlexaWebAgent: the client of the Plexa API.
void define_plexa_web_agent(py::module_ m);
// PlexaIntegration: the integration of type "plexa" around a PlexaWebAgent.
void define_plexa_integration(py::module_ m);

}  // namespace aaa::plexa
