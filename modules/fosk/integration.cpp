// FoskIntegration: the integration contract answered by the Fosk client.
#include "fosk.hpp"

namespace aaa::fosk {

using namespace pybind11::literals;

namespace {

void init(py::object self, py::object client) {
  self.attr("client") = client;
}

py::object authenticate(py::object self, py::object username, py::object password) {
  return self.attr("client").attr("validate")(username, password);
}

py::object authorizate(py::object self, py::object username) {
  return self.attr("client").attr("get_plans")(username);
}

}  // namespace

void define_fosk_integration(py::module_ m) {
  glue::ClassBuilder(m, "FoskIntegration", py::make_tuple(scope["IntegrationInterface"]))
      .init(init, "client"_a)
      .def("authenticate", authenticate, "username"_a, "password"_a)
      .def("authorizate", authorizate, "username"_a)
      .finish();
}

}  // namespace aaa::fosk
