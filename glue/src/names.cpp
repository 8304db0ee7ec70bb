/*
 * Makes interned names, turns null results of the C API into C++ exceptions, and reads instance
 * attributes by a shorter path than a full getattr.
 */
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

py::object instance_value(py::handle obj, py::handle name) {
  PyTypeObject* type = Py_TYPE(obj.ptr());
  static PyObject* const generic = _PyType_Lookup(&PyBaseObject_Type, "__getattribute__"_id.ptr());
  // The instance dict may answer only if lookup is object's own and the type lacks the name, since
  // a property there would win. A missing key goes on to getattr, which raises the usual error.
  if (type->tp_dictoffset != 0 && _PyType_Lookup(type, "__getattribute__"_id.ptr()) == generic &&
      _PyType_Lookup(type, name.ptr()) == nullptr) {
    PyObject** slot = _PyObject_GetDictPtr(obj.ptr());
    if (slot != nullptr && *slot != nullptr) {
      PyObject* value = PyDict_GetItemWithError(*slot, name.ptr());
      if (value != nullptr) return py::reinterpret_borrow<py::object>(value);
      if (PyErr_Occurred()) throw py::error_already_set();
    }
  }
  return glue::getattr(obj, name);
}

py::str interned(const char* text) {
  return py::reinterpret_steal<py::str>(detail::intern(text));
}

}  // namespace glue
