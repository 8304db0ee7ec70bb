/*
 * Splits text and checks Python values before turning them into C++ ones, leaving JSON and URL
 * quoting to Python's json and urllib.parse. A wrong type or count is raised as a Python error.
 */
#include "glue/text.hpp"

#include "glue/errors.hpp"
#include "glue/scope.hpp"

namespace glue {

// Keeps empty pieces: "a,,b" split at a comma gives "a", "" and "b". Text without the separator
// comes back as one piece, so the result has at least one element.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    pieces.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

std::vector<std::string> unpack(std::string_view text, char separator, std::size_t expected) {
  std::vector<std::string> parts = split(text, separator);
  if (parts.size() < expected) {
    raise_value_error("not enough values to unpack (expected " + std::to_string(expected) +
                      ", got " + std::to_string(parts.size()) + ")");
  }
  if (parts.size() > expected) {
    raise_value_error("too many values to unpack (expected " + std::to_string(expected) + ")");
  }
  return parts;
}

std::string as_text(py::handle value, std::string_view what) {
  if (!py::isinstance<py::str>(value))
    raise_error(PyExc_TypeError, std::string(what) + " must be text");
  return value.cast<std::string>();
}

// The result shares the caller's list rather than copying it, so changes through either are seen
// by both.
py::list as_list(py::handle value, std::string_view what) {
  if (!py::isinstance<py::list>(value)) {
    raise_error(PyExc_TypeError, std::string(what) + " is not a list");
  }
  return py::reinterpret_borrow<py::list>(value);
}

std::string json_dumps(py::handle value) {
  return imported("json", "dumps")(value).cast<std::string>();
}

std::string quote_segment(py::handle text) {
  return imported("urllib.parse", "quote")(text, py::arg("safe") = "").cast<std::string>();
}

}  // namespace glue
