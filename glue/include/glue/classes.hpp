// Python classes defined from C++, with Python bases.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "glue/method.hpp"

namespace glue {

namespace py = pybind11;
using namespace pybind11::literals;

namespace detail {
template <class>
using object_for = py::object;

// A function object bound to the instance on attribute access, as a `def` in a class body.
py::object instance_method(py::handle fn);
// A method placeholder that abc.ABCMeta counts as abstract; calling it does nothing.
py::object abstract_method(py::handle fn);
// `fn`, except that a call it cannot bind fails without repeating the arguments' values.
py::object without_argument_echo(const py::cpp_function& fn);
}  // namespace detail

// Builds one Python class the way a `class` statement does: it calls the metaclass of the
// bases with the name, the bases and a namespace, so pure-Python bases work (abc.ABC
// subclasses, flask_restful.Resource, pydantic.BaseModel, marshmallow schemas). The class
// reports the scope's module as `__module__` and its own name as `__qualname__`; `finish`
// creates it and binds it in the scope under its name.
//
// Methods are C++ callables whose first parameter is the instance (`py::object self`); the
// builder declares `self`, and `extra` names the remaining parameters (`"username"_a`,
// `"version"_a = "1"`, `py::kw_only()`, ...) so that callers can pass them by keyword;
// pybind11 wants a name for every parameter once one is named, so name them all.
// Everything is put into the namespace before the class is created, so that bases which
// inspect it at that moment see it (Flask computes a resource's `methods` then), except
// for classes built with `methods_after_creation` (pydantic refuses non-field callables
// in the namespace). Each method is the glue's method callable (glue/method.hpp): called
// through vectorcall, inspectable (`inspect.signature`, `help()`), and a call that does not
// fit its parameters raises TypeError with the parameters but not the values passed (they
// may hold a password).
class ClassBuilder {
 public:
  ClassBuilder(py::module_ scope, const char* name, py::tuple bases = py::tuple());

  // `__init__(self, ...)`. The callable is named after the class, so that argument errors
  // read "Name(): ...".
  template <class F, class... Extra>
  ClassBuilder& init(F&& f, const Extra&... extra) {
    return add("__init__", detail::method(spec("__init__", name_.c_str()), std::forward<F>(f),
                                          py::arg("self"), extra...));
  }

  // `__init__(self, /, ..., **kwargs)` for a constructor that takes further named values of
  // any name and ignores them (`f` takes `const py::kwargs&` last): the instance is passed
  // by position to a nameless parameter, so that even a value named "self" is one of them.
  template <class F, class... Extra>
  ClassBuilder& init_taking_any_names(F&& f, const Extra&... extra) {
    return add(
        "__init__",
        detail::instance_method(detail::without_argument_echo(py::cpp_function(
            std::forward<F>(f), py::name(name_.c_str()), py::arg(), py::pos_only(), extra...))));
  }

  template <class F, class... Extra>
  ClassBuilder& def(const char* name, F&& f, const Extra&... extra) {
    return add(name,
               detail::method(spec(name, name), std::forward<F>(f), py::arg("self"), extra...));
  }

  // A static method: no `self`; `extra` names all parameters.
  template <class F, class... Extra>
  ClassBuilder& def_static(const char* name, F&& f, const Extra&... extra) {
    detail::MethodSpec s = spec(name, name);
    s.bind_instance = false;
    return add(name, py::staticmethod(detail::method(std::move(s), std::forward<F>(f), extra...)));
  }

  // An abstract operation declared with the given parameter names after `self`; its body
  // does nothing and answers None. With abc.ABCMeta as metaclass, a subclass can be
  // instantiated only once it overrides every abstract operation.
  template <class... Params>
  ClassBuilder& def_abstract(const char* name, Params... params) {
    auto nothing = [](py::object, detail::object_for<Params>...) {};
    detail::MethodSpec s = spec(name, name);
    s.abstract = true;
    return add(name, detail::method(std::move(s), nothing, py::arg("self"), py::arg(params)...));
  }

  // A class attribute.
  ClassBuilder& attr(const char* name, py::object value);

  // An annotated field, for bases that read `__annotations__` (pydantic, dataclasses),
  // with or without a default.
  ClassBuilder& field(const char* name, py::object annotation);
  ClassBuilder& field(const char* name, py::object annotation, py::object default_value);

  // The class is nested in `outer`: its `__qualname__` is "outer.name" and `finish` does not
  // bind it in the scope (the caller sets it on the outer class).
  ClassBuilder& nested_in(const char* outer);

  // Methods are set on the class after it is created (for pydantic models).
  ClassBuilder& methods_after_creation();

  // Applies `dataclasses.dataclass` to the class once created: an `__init__` taking the
  // fields in order, by position or keyword, with `__repr__` and `__eq__`.
  ClassBuilder& as_dataclass();

  py::object finish();

 private:
  ClassBuilder& add(const char* name, py::object value);
  // What a method's callable reports: `attribute` under the class's qualified name, and
  // `reported` in pybind11's errors.
  detail::MethodSpec spec(const char* attribute, const char* reported) const;

  py::module_ scope_;
  std::string name_;
  std::string qualname_;
  py::tuple bases_;
  py::dict namespace_;
  py::dict annotations_;
  std::vector<std::pair<std::string, py::object>> methods_;
  bool late_methods_ = false;
  bool dataclass_ = false;
  bool bind_in_scope_ = true;
};

// A module-level function `name` of `scope`, as `def name(...)` at the top of a module: the
// glue's method callable (glue/method.hpp: signature, docstring, no echo of the values passed),
// bound in the scope; `extra` names every parameter. Answers the function.
template <class F, class... Extra>
py::object def_function(py::module_ scope, const char* name, F&& f, const Extra&... extra) {
  detail::MethodSpec spec;
  spec.name = name;
  spec.reported = name;
  spec.qualname = name;
  spec.module_name = scope.attr("__name__");
  spec.bind_instance = false;
  py::object function = detail::method(std::move(spec), std::forward<F>(f), extra...);
  scope.attr(name) = function;
  return function;
}

// A built-in type by name: builtin("str"), builtin("int"), builtin("dict").
py::object builtin(const char* name);

// `typing.Optional[type]`.
py::object optional(py::handle type);

// `callable(**mapping)`, as Python calls it: TypeError when `mapping` is not a mapping (has
// no `keys`) or a key is not text.
py::object call_with_mapping(py::handle callable, py::handle mapping);

}  // namespace glue
