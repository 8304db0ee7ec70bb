// The integration registry: builds the integration object for an ISP provider record, and
// lists the integration types over HTTP.
#pragma once

#include "glue/glue.hpp"

namespace aaa::integration {

namespace py = pybind11;
using namespace pybind11::literals;
using namespace glue::literals;

inline glue::ModuleScope scope;

void define_integration_list(py::module_ m);
void define_api_integration_list(py::module_ m);
void define_integration(py::module_ m);

}  // namespace aaa::integration
