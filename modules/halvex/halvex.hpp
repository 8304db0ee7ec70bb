// The Halvex adapter: records of the Halvex customer answer, the client of the Halvex API and
// the integration over it.
#pragma once

#include "glue/glue.hpp"

namespace aaa::halvex {

namespace py = pybind11;

inline glue::ModuleScope scope;

// records.cpp
void define_plan(py::module_ m);
void define_customer(py::module_ m);
void define_customers_response(py::module_ m);

// web_agent.cpp
void define_web_agent(py::module_ m);

// integration.cpp
void define_halvex(py::module_ m);

}  // namespace aaa::halvex
