/*
 * Builds Python classes at run time as a class statement would, and wraps functions so that they
 * act as methods. A ClassBuilder only gathers attributes, annotations and methods; finish() turns
 * them into a class. The qualified name and the late-method mode are read when a method is added,
 * so nested_in() and methods_after_creation() must come before the methods they should affect.
 */
#include "glue/classes.hpp"

#include "glue/errors.hpp"
#include "glue/scope.hpp"

namespace glue {

namespace detail {

// A built-in function does not bind `self` when it is read from an instance; this wrapper does.
py::object instance_method(py::handle fn) {
  PyObject* method = PyInstanceMethod_New(fn.ptr());
  if (method == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(method);
}

py::object abstract_method(py::handle fn) {
  // Built-in functions refuse new attributes; a partial object takes them and calls through.
  py::object placeholder = imported("functools", "partial")(fn);
  // Set before wrapping: the instance method passes attribute reads through to the partial, which
  // is how ABCMeta finds the mark.
  placeholder.attr("__isabstractmethod__") = true;
  return instance_method(placeholder);
}

// The wrapper accepts any arguments, so binding can fail only in the inner call, where the message
// can be cut.
py::object without_argument_echo(const py::cpp_function& fn) {
  // pybind11 reports a call it cannot bind as "name(): incompatible function arguments.
  // <signatures>\n\nInvoked with: <the arguments' reprs>"; the last part goes.
  std::string name = py::str(fn.attr("__name__"));
  std::string unbound = name + "(): incompatible function arguments";
  py::object callee = fn;
  return py::cpp_function(
      [callee, unbound](py::args args, py::kwargs kwargs) -> py::object {
        try {
          return callee(*args, **kwargs);
        } catch (py::error_already_set& error) {
          if (!error.matches(PyExc_TypeError)) throw;
          std::string text = py::str(error.value());
          // Only a text that begins with this function's own binding failure is cut; a TypeError
          // from its body passes unchanged.
          if (text.rfind(unbound, 0) != 0) throw;
          raise_error(PyExc_TypeError, text.substr(0, text.find("\n\nInvoked with:")));
        }
      },
      py::name(name.c_str()));
}

}  // namespace detail

ClassBuilder::ClassBuilder(py::module_ scope, const char* name, py::tuple bases)
    : scope_(std::move(scope)), name_(name), qualname_(name), bases_(std::move(bases)) {}

detail::MethodSpec ClassBuilder::spec(const char* attribute, const char* reported) const {
  detail::MethodSpec s;
  s.name = attribute;
  s.reported = reported;
  // For a class "Row", the method "get" becomes "Row.get", or "Table.Row.get" once
  // nested_in("Table") has run.
  s.qualname = qualname_ + "." + attribute;
  s.module_name = scope_.attr("__name__");
  return s;
}

ClassBuilder& ClassBuilder::add(const char* name, py::object value) {
  if (late_methods_) {
    // Kept in order and set one by one in finish(), so the last of two equal names wins, as in the
    // namespace.
    methods_.emplace_back(name, std::move(value));
  } else {
    namespace_[name] = std::move(value);
  }
  return *this;
}

ClassBuilder& ClassBuilder::attr(const char* name, py::object value) {
  namespace_[name] = std::move(value);
  return *this;
}

ClassBuilder& ClassBuilder::field(const char* name, py::object annotation) {
  // With no value in the namespace, a dataclass makes this a required field; fields keep the order
  // of these calls.
  annotations_[name] = std::move(annotation);
  return *this;
}

ClassBuilder& ClassBuilder::field(const char* name, py::object annotation,
                                  py::object default_value) {
  annotations_[name] = std::move(annotation);
  namespace_[name] = std::move(default_value);
  return *this;
}

ClassBuilder& ClassBuilder::nested_in(const char* outer) {
  qualname_ = std::string(outer) + "." + name_;
  // finish() then only returns the class, and binding it on the outer class is left to the caller.
  bind_in_scope_ = false;
  return *this;
}

ClassBuilder& ClassBuilder::methods_after_creation() {
  late_methods_ = true;
  return *this;
}

ClassBuilder& ClassBuilder::as_dataclass() {
  dataclass_ = true;
  return *this;
}

py::object ClassBuilder::finish() {
  namespace_["__module__"] = scope_.attr("__name__");
  namespace_["__qualname__"] = qualname_;
  if (!annotations_.empty()) namespace_["__annotations__"] = annotations_;

  // types.new_class does what a class statement does: it picks the most derived metaclass,
  // runs its __prepare__, fills the namespace and calls the metaclass.
  py::dict body = namespace_;
  // `body` is the same dict as namespace_; `ns` is what __prepare__ returned, so it is filled in
  // place.
  py::cpp_function fill([body](py::object ns) { ns.attr("update")(body); });
  py::object cls = imported("types", "new_class")(name_, bases_, py::dict(), fill);
  // Before the dataclass step, so that the decorator finds a method such as __repr__ and keeps it.
  for (auto& [name, method] : methods_) py::setattr(cls, name.c_str(), method);
  if (dataclass_) cls = imported("dataclasses", "dataclass")(cls);

  // Bound last, so a failure above leaves the module's name untouched.
  if (bind_in_scope_) scope_.attr(name_.c_str()) = cls;
  return cls;
}

py::object builtin(const char* name) {
  return imported("builtins", name);
}

py::object optional(py::handle type) {
  return imported("typing", "Optional")[type];
}

py::object call_with_mapping(py::handle callable, py::handle mapping) {
  // Gives a list the error that `**` gives, "argument after ** must be a mapping, not list".
  if (!PyDict_Check(mapping.ptr()) && !py::hasattr(mapping, "keys")) {
    std::string type = py::str(py::type::handle_of(mapping).attr("__name__"));
    raise_error(PyExc_TypeError, "argument after ** must be a mapping, not " + type);
  }
  py::dict named;
  if (PyDict_Update(named.ptr(), mapping.ptr()) != 0) throw py::error_already_set();
  PyObject* result = PyObject_Call(callable.ptr(), py::tuple().ptr(), named.ptr());
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

}  // namespace glue
