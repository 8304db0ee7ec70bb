// Integration classes: each keeps the client it is built around as `client` and does its
// work through it.
#pragma once

#include <cstddef>
#include <utility>

#include <pybind11/pybind11.h>

#include "glue/classes.hpp"

namespace glue {

namespace py = pybind11;

namespace detail {
template <std::size_t>
using object_at = py::object;

template <std::size_t... I>
auto to_client(const char* method, std::index_sequence<I...>) {
  return [method](py::object self, object_at<I>... arguments) -> py::object {
    return self.attr("client").attr(method)(arguments...);
  };
}
}  // namespace detail

// An integration class derived from `interface` whose `__init__(self, client)` keeps the
// client as `client`; the caller adds the operations and finishes it.
ClassBuilder integration_class(py::module_ scope, const char* name, py::handle interface);

// A method answering `self.client.<method>(...)` with its own `Arity` arguments, in order,
// unchanged; whatever the client raises passes through. Name the parameters where it is
// defined: `.def("authorizate", glue::to_client<1>("get_plans"), "username"_a)`.
// `method` must be a literal: the method keeps the pointer.
template <std::size_t Arity>
auto to_client(const char* method) {
  return detail::to_client(method, std::make_index_sequence<Arity>{});
}

}  // namespace glue
