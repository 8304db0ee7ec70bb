// A module's own namespace, and the names it binds from other modules when it loads.
#pragma once

#include <initializer_list>

#include <pybind11/pybind11.h>

namespace glue {

namespace py = pybind11;

// The globals of one extension module. The module's init function calls `set` once; module
// code then looks names up at call time, as Python code looks up its module's globals, so a
// name the host rebinds is seen by the next call.
//
// `scope["Epg"_id]` (an interned name, glue/names.hpp) reads the module's dict directly, the
// cheap form for hot paths; `scope["Epg"]` reads the attribute of the module.
//
// The glue's own helpers (http::*, log::*) use what the module bound under the usual names
// (`requests`, `HTTPBasicAuth`, `logging`) once `set` has run, so a module that binds its
// imports when it loads never imports on a call.
//
// Lifetime: holds a strong reference to the module that is never released. A module lives
// until the interpreter exits, and releasing a reference after finalisation would crash.
class ModuleScope {
 public:
  void set(py::module_ module);

  // The global `name` of the module; AttributeError when it has none.
  py::object operator[](const char* name) const;
  py::object operator[](py::handle name) const;

  py::module_ module() const;

 private:
  PyObject* module_ = nullptr;
  PyObject* globals_ = nullptr;  // the module's dict, borrowed from the module
};

namespace detail {
// The global `name` of the module whose scope was set in this extension (borrowed), or null
// when there is none or no scope was set. Never raises.
PyObject* bound_global(py::handle name);
}  // namespace detail

// `import <name>`: binds the module `name` in `scope` under its own name.
void import_module(py::module_ scope, const char* name);

// `from <from> import <name>, ...`: binds each name in `scope`, in the given order; a name
// that `from` lacks is imported as its submodule, as Python does.
void import_names(py::module_ scope, const char* from, std::initializer_list<const char*> names);

// `from <from> import <name> as <alias>`.
void import_name_as(py::module_ scope, const char* from, const char* name, const char* alias);

// An attribute of another module: `import <module>; <module>.<name>`. A module already in
// sys.modules is taken from there (after it has finished loading), without the import
// machinery.
py::object imported(const char* module, const char* name);

// The module itself, the same way.
py::object imported_module(const char* module);

}  // namespace glue
