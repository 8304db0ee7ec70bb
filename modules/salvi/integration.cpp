// SalviIntegration: the integration of type SALVI. The plan query needs the password too.
#include "salvi.hpp"

namespace aaa::salvi {

namespace {

void init(py::object self, py::object client) {
  self.attr("client") = client;
}

py::object authenticate(py::object self, py::object username, py::object password) {
  return self.attr("client").attr("validate")(username, password);
}

py::object authorizate(py::object self, py::object username, py::object password) {
  return self.attr("client").attr("get_packages")(username, password);
}

}  // namespace

void define_salvi_integration(py::module_ m) {
  glue::ClassBuilder(m, "SalviIntegration", py::make_tuple(scope["IntegrationInterface"]))
      .init(init, "client"_a)
      .def("authenticate", authenticate, "username"_a, "password"_a)
      .def("authorizate", authorizate, "username"_a, "password"_a)
      .finish();
}

}  // namespace aaa::salvi
