// Raising and catching Python exceptions from module code.
//
// Module code raises by throwing: every function here that raises sets the Python error and
// throws py::error_already_set, which pybind11 hands back to the interpreter unchanged at
// the module boundary. Errors raised by Python code that module code calls (requests, the
// host) propagate the same way without being touched.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>

namespace glue {

namespace py = pybind11;

// `raise cls()`.
[[noreturn]] void raise(py::handle cls);
// `raise cls(argument)`: one argument, whatever it is (a tuple stays one argument).
[[noreturn]] void raise(py::handle cls, py::handle argument);
// `raise exception`: an exception object, raised as it is.
[[noreturn]] void raise_object(py::handle exception);
// `raise ValueError(text)`.
[[noreturn]] void raise_value_error(std::string_view text);
// `raise cls(text)` for a built-in class such as PyExc_TypeError or PyExc_RuntimeError.
[[noreturn]] void raise_error(PyObject* cls, std::string_view text);

// Inside a `catch (...)` block: the exception being handled as a Python exception object.
// pybind11's C++ exceptions (py::value_error, py::cast_error, ...) and std::exception are
// converted the way pybind11 converts them at the module boundary. An exception that is
// not an ordinary error (KeyboardInterrupt, SystemExit, GeneratorExit) is rethrown.
py::object caught_exception();

// `str(exception)`.
std::string text_of(py::handle exception);

// `try: return body() / except Exception as e: return on_error(e)`.
// Only ordinary errors are caught; interrupts and exits pass through.
template <class Body, class OnError>
auto guard(Body&& body, OnError&& on_error) -> std::invoke_result_t<Body> {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    py::object exception = caught_exception();
    return std::forward<OnError>(on_error)(exception);
  }
}

}  // namespace glue
