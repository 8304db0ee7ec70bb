// Lazy Python iterators whose items C++ makes one at a time.
#pragma once

#include <functional>

#include <pybind11/pybind11.h>

namespace glue {

namespace py = pybind11;

// An iterator that asks `next` for each item when the consumer asks for it: `next` answers
// the item, or a null object when there are no more (the iterator then stays exhausted and
// releases `next`). What `next` raises reaches the consumer. Nothing runs before the first
// item is asked for. `next` runs with the GIL held, on the consumer's thread; it is released
// with the iterator, with the GIL held.
py::object lazy_iterator(std::function<py::object()> next);

}  // namespace glue
