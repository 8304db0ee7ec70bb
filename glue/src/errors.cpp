/*
 * Carries errors both ways: the raise functions set Python's error indicator and throw it as
 * py::error_already_set, and caught_exception() turns the C++ exception in flight into a Python
 * exception object.
 */
#include "glue/errors.hpp"

#include <exception>
#include <string>

namespace glue {

[[noreturn]] void raise(py::handle cls) {
  PyErr_SetNone(cls.ptr());
  throw py::error_already_set();
}

[[noreturn]] void raise(py::handle cls, py::handle argument) {
  // An instance, not PyErr_SetObject(cls, argument): that would spread a tuple argument.
  py::object exception = cls(argument);
  PyErr_SetObject(cls.ptr(), exception.ptr());
  throw py::error_already_set();
}

[[noreturn]] void raise_object(py::handle exception) {
  // Raises this very object under its exact type, so its attributes survive.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

[[noreturn]] void raise_value_error(std::string_view text) {
  raise_error(PyExc_ValueError, text);
}

[[noreturn]] void raise_error(PyObject* cls, std::string_view text) {
  py::str message(text.data(), text.size());
  raise(cls, message);
}

// Call it only inside a catch block: a bare `throw` with nothing in flight terminates the process.
py::object caught_exception() {
  try {
    throw;
  } catch (py::error_already_set& error) {
    // KeyboardInterrupt and SystemExit are not under Exception, so they travel on.
    if (!error.matches(PyExc_Exception)) throw;
    return error.value();
  } catch (py::builtin_exception& error) {
    error.set_error();
  } catch (std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  }
  // Takes the error set just above and clears the indicator.
  py::error_already_set converted;
  if (!converted.matches(PyExc_Exception)) throw converted;
  return converted.value();
}

std::string text_of(py::handle exception) {
  return py::str(exception);
}

}  // namespace glue
