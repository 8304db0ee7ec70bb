// Radius: the integration of type RADIUS. The server decides the sign-in and grants no
// packages.
#include "radius.hpp"

namespace aaa::radius {

namespace {

void init(py::object self, py::object client) {
  self.attr("client") = client;
}

py::object authenticate(py::object self, py::object username, py::object password) {
  return self.attr("client").attr("validate")(username, password);
}

py::list authorizate(py::object, py::object) {
  return py::list();
}

}  // namespace

void define_radius(py::module_ m) {
  glue::ClassBuilder(m, "Radius", py::make_tuple(scope["IntegrationInterface"]))
      .init(init, "client"_a)
      .def("authenticate", authenticate, "username"_a, "password"_a)
      .def("authorizate", authorizate, "username"_a)
      .finish();
}

}  // namespace aaa::radius
