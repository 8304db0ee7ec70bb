// Text helpers that several modules share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <pybind11/pybind11.h>

namespace glue {

namespace py = pybind11;

// `text.split(separator)`: every piece, empty ones included; an empty text gives one piece.
std::vector<std::string> split(std::string_view text, char separator);

// Splits a credential packed as parts joined by `separator` into exactly `expected` parts,
// as `a, b, c = text.split(":")` does: ValueError "not enough values to unpack (expected
// 3, got 2)" or "too many values to unpack (expected 3)" otherwise. The parts never appear
// in the error.
std::vector<std::string> unpack(std::string_view text, char separator, std::size_t expected);

// `value` as text; TypeError "<what> must be text" when it is not a str. The message never
// shows the value, so a credential can be passed through it.
std::string as_text(py::handle value, std::string_view what);

// `value` as a list; TypeError "<what> is not a list" when it is not one. For answer members
// that must hold a list: an empty text or object fails like any other value, where iterating
// it would find nothing.
py::list as_list(py::handle value, std::string_view what);

// `json.dumps(value)`: ", " and ": " separators, characters outside ASCII as \u escapes,
// members in insertion order.
std::string json_dumps(py::handle value);

// `urllib.parse.quote(text, safe="")`: percent-encodes `text` as one URL path segment
// (RFC 3986), so that it can add no segment and begin no query or fragment.
std::string quote_segment(py::handle text);

}  // namespace glue
