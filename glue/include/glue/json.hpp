// JSON as the `json` module reads and writes it with its defaults, for values decoded or
// encoded once per record or answer.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

namespace glue {

namespace py = pybind11;

// `json.loads(value)` with the `json` module's own decoder. When `loads` is the `json`
// module's own function and `value` is a text or UTF-8 bytes that begin with "{" or "[",
// its C scanner is called directly (the text decoded as json.loads decodes it), skipping the
// Python steps around it; the result is the same object json.loads would build. Anything
// else, and any value that the scanner does not read whole, goes to `loads` itself, which
// answers it or raises its own error. GIL: held by the caller.
py::object json_loads(py::handle loads, py::handle value);

// Appends `json.dumps(value)` to `out` (its defaults: ", " and ": ", ASCII escapes, members
// in insertion order) for values made of exact dicts with text keys, lists, tuples, texts,
// integers, floats, booleans and None, nested at most 64 deep. Answers false for any other
// value, with `out` as it was: json.dumps itself then writes it (or words its own error, a
// circular reference for instance). GIL: held by the caller.
bool json_write(py::handle value, std::string& out);

}  // namespace glue
