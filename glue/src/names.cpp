#include "glue/names.hpp"

#include "glue/call.hpp"

namespace glue {

namespace detail {

PyObject* intern(const char* text) {
  PyObject* name = PyUnicode_InternFromString(text);
  if (name == nullptr) throw py::error_already_set();
  return name;
}

py::object checked(PyObject* result) {
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

}  // namespace detail

py::str interned(const char* text) {
  return py::reinterpret_steal<py::str>(detail::intern(text));
}

}  // namespace glue
