/*
 * Reads values from the Config class and refuses those of the wrong type or range. The typed
 * readers pass their fallback through setting as a Python object, so it meets the same checks if
 * Config answers with it.
 */
#include "glue/settings.hpp"

#include <cmath>

#include "glue/call.hpp"
#include "glue/errors.hpp"
#include "glue/names.hpp"
#include "glue/scope.hpp"

namespace glue {

py::object setting(const char* name, py::handle fallback) {
  py::object config = imported("vantix.qel.aaa.config", "Config");
  return call_method(config, "get"_id, py::str(name), fallback);
}

std::string setting_text(const char* name, const std::string& fallback) {
  py::object value = setting(name, py::str(fallback));
  if (!py::isinstance<py::str>(value)) {
    raise_error(PyExc_TypeError, std::string("setting ") + name + " must be text");
  }
  return value.cast<std::string>();
}

double setting_seconds(const char* name, double fallback) {
  py::object value = setting(name, py::float_(fallback));
  // bool is a subclass of int in Python, so True would otherwise pass as 1.0 seconds.
  bool number = (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)) &&
                !py::isinstance<py::bool_>(value);
  double seconds = number ? value.cast<double>() : 0.0;
  if (!number || !std::isfinite(seconds) || seconds <= 0) {
    raise_value_error(std::string("setting ") + name + " must be a positive number of seconds");
  }
  return seconds;
}

}  // namespace glue
