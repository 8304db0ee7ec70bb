// Adapter for ISPs that manage their subscribers in the Fosk system: the client of the Fosk
// customer API and the integration class built on it.
#pragma once

#include "glue/glue.hpp"

namespace aaa::fosk {

namespace py = pybind11;

inline glue::ModuleScope scope;

void define_fosk_client(py::module_ m);
void define_fosk_integration(py::module_ m);

}  // namespace aaa::fosk
