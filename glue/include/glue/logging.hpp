// Logging through the interpreter's root logger, and printing through its print().
//
// Messages are %-templates whose arguments stay arguments of the log record, as in
// `logging.warning("params: %s", params)`: handlers and filters see the template and the
// values apart, and the text is rendered only when a handler formats the record.
#pragma once

#include <utility>

#include <pybind11/pybind11.h>

namespace glue {

namespace py = pybind11;

namespace log {
namespace detail {
void emit(const char* level, const char* message, const py::tuple& args);
}

template <class... Args>
void info(const char* message, Args&&... args) {
  detail::emit("info", message, py::make_tuple(std::forward<Args>(args)...));
}
template <class... Args>
void warning(const char* message, Args&&... args) {
  detail::emit("warning", message, py::make_tuple(std::forward<Args>(args)...));
}
template <class... Args>
void error(const char* message, Args&&... args) {
  detail::emit("error", message, py::make_tuple(std::forward<Args>(args)...));
}
}  // namespace log

// `print(*args)` with the interpreter's own print, so it goes wherever sys.stdout points.
template <class... Args>
void print(Args&&... args) {
  py::module_::import("builtins").attr("print")(std::forward<Args>(args)...);
}

}  // namespace glue
