// Methods wrapped by a decorator when their class is defined.
#pragma once

#include <cstring>
#include <utility>

#include <pybind11/pybind11.h>

#include "glue/classes.hpp"
#include "glue/method.hpp"
#include "glue/scope.hpp"

namespace glue {

namespace py = pybind11;

// What a class body binds for
//
//     @decorator
//     def name(self, ...): ...
//
// with the C++ callable `f` as the function: `decorator` is called once, now, with the
// function, and its result goes into the class (`ClassBuilder::attr(name, ...)`). The
// builder declares `self`; `extra` names the other parameters. A result that does not bind
// to instances by itself (it is no descriptor) becomes an instance method.
//
// pybind11 takes a callable named "__init__" for a constructor of its own types, so that
// one is created as "init" and the decorated result, when it is a function, renamed.
template <class F, class... Extra>
py::object decorated_method(py::handle decorator, const char* name, F&& f, const Extra&... extra) {
  bool init = std::strcmp(name, "__init__") == 0;
  detail::MethodSpec spec;
  spec.name = name;
  spec.reported = init ? "init" : name;
  spec.qualname = name;
  PyObject* module_name = detail::bound_global(py::str("__name__"));
  spec.module_name = py::reinterpret_borrow<py::object>(module_name ? module_name : Py_None);
  py::object fn = detail::method(std::move(spec), std::forward<F>(f), py::arg("self"), extra...);
  py::object method = decorator(fn);
  if (init && py::hasattr(method, "__code__")) method.attr("__name__") = name;
  if (!py::hasattr(method, "__get__")) method = detail::instance_method(method);
  return method;
}

}  // namespace glue
