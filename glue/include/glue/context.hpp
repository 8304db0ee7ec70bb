// The `with` statement, and methods that carry a docstring.
#pragma once

#include <exception>
#include <utility>

#include <pybind11/pybind11.h>

#include "glue/classes.hpp"
#include "glue/method.hpp"
#include "glue/scope.hpp"

namespace glue {

namespace py = pybind11;

namespace detail {
// Inside a `catch (...)` block: the exception being handled as a Python exception object,
// of any class (interrupts and exits too), as a `with` statement hands it to __exit__.
inline py::object handled_exception() {
  try {
    throw;
  } catch (py::error_already_set& error) {
    return error.value();
  } catch (py::builtin_exception& error) {
    error.set_error();
  } catch (std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  }
  return py::error_already_set().value();
}
}  // namespace detail

// `with manager as value: body(value)`. __enter__ and __exit__ are looked up on the type, as
// the statement does. An error leaving `body` is offered to __exit__ with its class, itself
// and its traceback: when __exit__ answers a true value the error is swallowed and `with`
// returns normally, else it goes on unchanged. Without an error, __exit__(None, None, None).
template <class Body>
void with(py::handle manager, Body&& body) {
  py::handle type = py::type::handle_of(manager);
  py::object exit = type.attr("__exit__");
  py::object value = type.attr("__enter__")(manager);
  try {
    std::forward<Body>(body)(value);
  } catch (...) {
    py::object error = detail::handled_exception();
    py::object swallowed =
        exit(manager, py::type::handle_of(error), error, error.attr("__traceback__"));
    if (py::bool_(swallowed)) return;
    throw;
  }
  exit(manager, py::none(), py::none(), py::none());
}

// A method whose `__doc__` is exactly `doc`, as a `def` with a docstring gives; for
// ClassBuilder::attr. `extra` names the parameters after `self`. It is the glue's method
// callable (glue/method.hpp): its signature is inspectable and no value is echoed.
template <class F, class... Extra>
py::object documented_method(const char* name, const char* doc, F&& f, const Extra&... extra) {
  detail::MethodSpec spec;
  spec.name = name;
  spec.reported = name;
  spec.qualname = name;
  PyObject* module_name = detail::bound_global(py::str("__name__"));
  spec.module_name = py::reinterpret_borrow<py::object>(module_name ? module_name : Py_None);
  spec.doc = doc;
  return detail::method(std::move(spec), std::forward<F>(f), py::arg("self"), extra...);
}

}  // namespace glue
