// The integration of type "vok.central": sign-in and package list through its client.
#include "vok.hpp"

namespace aaa::vok {

using namespace pybind11::literals;

namespace {

void init(py::object self, py::object client) {
  self.attr("client") = client;
}

// True when the subscriber exists and the password is his.
py::object authenticate(py::object self, py::object username, py::object password) {
  return self.attr("client").attr("validate")(username, password);
}

// The package values of his first active contract.
py::object authorizate(py::object self, py::object username) {
  return self.attr("client").attr("get_packages")(username);
}

}  // namespace

void define_vok_central_integration(py::module_ m) {
  glue::ClassBuilder(m, "VokCentralIntegration", py::make_tuple(scope["IntegrationInterface"]))
      .init(init, "client"_a)
      .def("authenticate", authenticate, "username"_a, "password"_a)
      .def("authorizate", authorizate, "username"_a)
      .finish();
}

}  // namespace aaa::vok
