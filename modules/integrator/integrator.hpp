// The Integrator adapter: the client of the Integrator query endpoint and the two
// integrations over it (sign-in by access login, and by CPF/CNPJ).
#pragma once

#include "glue/glue.hpp"

namespace aaa::integrator {

namespace py = pybind11;

inline glue::ModuleScope scope;

// web_agent.cpp
void define_web_agent(py::module_ m);

// integrations.cpp
void define_integrator(py::module_ m);
void define_integrator_central(py::module_ m);

}  // namespace aaa::integrator
