// The integration of type "vok.central": sign-in and package list through its client.
#include "vok.hpp"

namespace aaa::vok {

using namespace pybind11::literals;

// authenticate: true when the subscriber exists and the password is his.
// authorizate: the package values of his first active contract.
void define_vok_central_integration(py::module_ m) {
  glue::integration_class(m, "VokCentralIntegration", scope["IntegrationInterface"])
      .def("authenticate", glue::to_client<2>("validate"), "username"_a, "password"_a)
      .def("authorizate", glue::to_client<1>("get_packages"), "username"_a)
      .finish();
}

}  // namespace aaa::vok
