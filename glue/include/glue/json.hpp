// JSON decoding as `json.loads(value)` does it, for values decoded once per record.
#pragma once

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

}  // namespace glue
