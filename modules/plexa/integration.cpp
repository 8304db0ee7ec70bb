// The integration of type "plexa": sign-in and package list through its client.
#include "plexa.hpp"

namespace aaa::plexa {

using namespace pybind11::literals;

namespace {

void init(py::object self, py::object client) {
  self.attr("client") = client;
}

// The subscriber identifier, or false when the credentials do not admit him.
py::object authenticate(py::object self, py::object username, py::object password) {
  return self.attr("client").attr("validate")(username, password);
}

// The integration codes of the services of his authorized contracts, for the identifier
// that authenticate answered.
py::object authorizate(py::object self, py::object subscriber_id) {
  return self.attr("client").attr("get_plans")(subscriber_id);
}

}  // namespace

void define_plexa_integration(py::module_ m) {
  glue::ClassBuilder(m, "PlexaIntegration", py::make_tuple(scope["IntegrationInterface"]))
      .init(init, "client"_a)
      .def("authenticate", authenticate, "username"_a, "password"_a)
      .def("authorizate", authorizate, "subscriberId"_a)
      .finish();
}

}  // namespace aaa::plexa
