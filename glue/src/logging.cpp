#include "glue/logging.hpp"

namespace glue::log::detail {

void emit(const char* level, const char* message, const py::tuple& args) {
  py::object root = py::module_::import("logging").attr("getLogger")();
  root.attr(level)(message, *args);
}

}  // namespace glue::log::detail
