// Calls through the interpreter's vectorcall protocol: no argument tuple, and for methods no
// bound-method object. For the calls that run once per row of a large result; elsewhere
// pybind11's `f(args...)` reads better.
#pragma once

#include <pybind11/pybind11.h>

#include "glue/call.hpp"

namespace glue {

namespace py = pybind11;

// `callable(*arguments)`.
template <class... Arguments>
py::object vectorcall(py::handle callable, const Arguments&... arguments) {
  PyObject* stack[] = {nullptr, py::handle(arguments).ptr()...};
  PyObject* result = PyObject_Vectorcall(
      callable.ptr(), stack + 1, sizeof...(Arguments) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

// `self.<name>(*arguments)` is glue::call_method of glue/call.hpp (with keywords too).

}  // namespace glue
