// Radius: the integration of type RADIUS. The server decides the sign-in and grants no
// packages.
#include "radius.hpp"

namespace aaa::radius {

namespace {

py::list authorizate(py::object, py::object) {
  return py::list();
}

}  // namespace

void define_radius(py::module_ m) {
  glue::integration_class(m, "Radius", scope["IntegrationInterface"])
      .def("authenticate", glue::to_client<2>("validate"), "username"_a, "password"_a)
      .def("authorizate", authorizate, "username"_a)
      .finish();
}

}  // namespace aaa::radius
