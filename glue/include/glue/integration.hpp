// Integration classes: each keeps the client it is built around as `client` and does its
// work through it.
#pragma once

#include <cstddef>
#include <utility>

#include <pybind11/pybind11.h>

#include "glue/call.hpp"
#include "glue/classes.hpp"
#include "glue/names.hpp"

namespace glue {

namespace py = pybind11;

namespace detail {
template <std::size_t>
using object_at = py::object;

template <std::size_t... I>
auto to_client(const char* method, std::index_sequence<I...>) {
  // The method's name is made once, with the class; the callable keeps it.
  return [name = glue::interned(method)](py::object self, object_at<I>... arguments) {
    return glue::call_method(glue::getattr(self, "client"_id), name, arguments...);
  };
}
}  // namespace detail

// An integration class derived from `interface` whose `__init__(self, client)` keeps the
// client as `client`; the caller adds the operations and finishes it.
ClassBuilder integration_class(py::module_ scope, const char* name, py::handle interface);

// A method answering `self.client.<method>(...)` with its own `Arity` arguments, in order,
// unchanged; whatever the client raises passes through. Name the parameters where it is
// defined: `.def("authorizate", glue::to_client<1>("get_plans"), "username"_a)`.
template <std::size_t Arity>
auto to_client(const char* method) {
  return detail::to_client(method, std::make_index_sequence<Arity>{});
}

}  // namespace glue
