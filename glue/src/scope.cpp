#include "glue/scope.hpp"

#include <string>

namespace glue {

namespace {
// The dict of the module whose scope was set in this extension module (each extension
// links its own copy of the glue).
PyObject* this_module_globals = nullptr;

py::module_ module_named(const char* name) {
  py::str key(name);
  PyObject* found = PyImport_GetModule(key.ptr());
  if (found != nullptr && found != Py_None) return py::reinterpret_steal<py::module_>(found);
  Py_XDECREF(found);
  if (PyErr_Occurred()) throw py::error_already_set();
  return py::module_::import(name);
}
}  // namespace

void ModuleScope::set(py::module_ module) {
  globals_ = PyModule_GetDict(module.ptr());
  module_ = module.release().ptr();
  this_module_globals = globals_;
}

py::object ModuleScope::operator[](const char* name) const {
  return module().attr(name);
}

py::object ModuleScope::operator[](py::handle name) const {
  PyObject* value = PyDict_GetItemWithError(globals_, name.ptr());
  if (value != nullptr) return py::reinterpret_borrow<py::object>(value);
  if (PyErr_Occurred()) throw py::error_already_set();
  return module().attr(name);  // the error, or the module's own __getattr__
}

py::module_ ModuleScope::module() const {
  return py::reinterpret_borrow<py::module_>(module_);
}

namespace detail {
PyObject* bound_global(py::handle name) {
  if (this_module_globals == nullptr) return nullptr;
  PyObject* value = PyDict_GetItemWithError(this_module_globals, name.ptr());
  if (value == nullptr) PyErr_Clear();
  return value;
}
}  // namespace detail

void import_module(py::module_ scope, const char* name) {
  scope.attr(name) = py::module_::import(name);
}

void import_names(py::module_ scope, const char* from, std::initializer_list<const char*> names) {
  py::module_ source = py::module_::import(from);
  for (const char* name : names) {
    // As `from` does: a name the package does not define may be one of its submodules.
    if (!py::hasattr(source, name)) {
      py::module_::import((std::string(from) + "." + name).c_str());
    }
    scope.attr(name) = source.attr(name);
  }
}

void import_name_as(py::module_ scope, const char* from, const char* name, const char* alias) {
  scope.attr(alias) = py::module_::import(from).attr(name);
}

py::object imported(const char* module, const char* name) {
  return module_named(module).attr(name);
}

py::object imported_module(const char* module) {
  return module_named(module);
}

}  // namespace glue
