// The Salvi adapter: the client of the Salvi TV-plan query, which answers a subscriber's own
// credentials, and the integration class built around it.
#pragma once

#include "glue/glue.hpp"

namespace aaa::salvi {

namespace py = pybind11;
using namespace pybind11::literals;

inline glue::ModuleScope scope;

void define_salvi_web_agent(py::module_ m);
void define_salvi_integration(py::module_ m);

}  // namespace aaa::salvi
