/*
 * Sends one message to Python's root logger at the level the caller names. emit finds the logging
 * module, asks it for the root logger and calls the method that level_name supplies, leaving the
 * message and its arguments unformatted for logging to join.
 */
#include "glue/logging.hpp"

#include <cstring>
#include <vector>

#include "glue/call.hpp"
#include "glue/names.hpp"
#include "glue/scope.hpp"

namespace glue::log::detail {

namespace {

py::handle level_name(const char* level) {
  if (std::strcmp(level, "info") == 0) return "info"_id;
  if (std::strcmp(level, "warning") == 0) return "warning"_id;
  if (std::strcmp(level, "error") == 0) return "error"_id;
  return glue::interned(level).release();  // kept, as interned names are
}

}  // namespace

// `logging.getLogger().<level>(message, *args)`, with the module's bound `logging` when it
// has one.
void emit(const char* level, const char* message, const py::tuple& args) {
  py::object logging;
  if (PyObject* bound = glue::detail::bound_global("logging"_id)) {
    logging = py::reinterpret_borrow<py::object>(bound);
  } else {
    logging = glue::imported_module("logging");
  }
  py::object root = glue::call_method(logging, "getLogger"_id);
  py::str text(message);
  const std::size_t count = args.size();
  // The logger takes slot 0 and the message slot 1, so two args make a count of 4. The pointers
  // are borrowed: root, text and args must outlive the call.
  std::vector<PyObject*> arguments(count + 2);
  arguments[0] = root.ptr();
  arguments[1] = text.ptr();
  for (std::size_t i = 0; i < count; ++i) arguments[i + 2] = PyTuple_GET_ITEM(args.ptr(), i);
  glue::detail::checked(
      PyObject_VectorcallMethod(level_name(level).ptr(), arguments.data(), count + 2, nullptr));
}

}  // namespace glue::log::detail
