// The Brimo integration: sign-in and product listing through the client.
#include "brimo.hpp"

namespace aaa::brimo {

using namespace pybind11::literals;

void define_central_integration(py::module_ m) {
  glue::integration_class(m, "BrimoCentralIntegration", scope["IntegrationInterface"])
      .def("authenticate", glue::to_client<2>("validate"), "username"_a, "password"_a)
      .def("authorizate", glue::to_client<1>("get_packages"), "username"_a)
      .finish();
}

}  // namespace aaa::brimo
