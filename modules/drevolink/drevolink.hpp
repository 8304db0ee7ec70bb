// Adapter for ISPs whose management system is Drevo: the client record of the Drevo API and
// the integration class built on it.
#pragma once

#include "glue/glue.hpp"

namespace aaa::drevolink {

namespace py = pybind11;

inline glue::ModuleScope scope;

void define_drevo_link(py::module_ m);
void define_drevo_integration(py::module_ m);

}  // namespace aaa::drevolink
