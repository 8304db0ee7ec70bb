#include "glue/scope.hpp"

#include <string>

namespace glue {

void ModuleScope::set(py::module_ module) {
  module_ = module.release().ptr();
}

py::object ModuleScope::operator[](const char* name) const {
  return module().attr(name);
}

py::module_ ModuleScope::module() const {
  return py::reinterpret_borrow<py::module_>(module_);
}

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
  return py::module_::import(module).attr(name);
}

}  // namespace glue
