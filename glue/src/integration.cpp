/*
 * Starts a class with `interface` as its one base and a constructor that stores `client`; the
 * caller adds methods and finishes it.
 */
#include "glue/integration.hpp"

#include "glue/names.hpp"

namespace glue {

using namespace pybind11::literals;

ClassBuilder integration_class(py::module_ scope, const char* name, py::handle interface) {
  ClassBuilder builder(std::move(scope), name, py::make_tuple(interface));
  builder.init([](py::object self, py::object client) { self.attr("client"_id) = client; },
               "client"_a);
  return builder;
}

}  // namespace glue
