// Methods wrapped by a decorator when their class is defined.
#pragma once

#include <cstring>
#include <utility>

#include <pybind11/pybind11.h>

#include "glue/classes.hpp"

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
  py::object fn = detail::without_argument_echo(py::cpp_function(
      std::forward<F>(f), py::name(init ? "init" : name), py::arg("self"), extra...));
  py::object method = decorator(fn);
  if (init && py::hasattr(method, "__code__")) method.attr("__name__") = name;
  if (!py::hasattr(method, "__get__")) method = detail::instance_method(method);
  return method;
}

}  // namespace glue
