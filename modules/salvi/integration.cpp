// SalviIntegration: the integration of type SALVI. The plan query needs the password too.
#include "salvi.hpp"

namespace aaa::salvi {

using namespace pybind11::literals;

void define_salvi_integration(py::module_ m) {
  glue::integration_class(m, "SalviIntegration", scope["IntegrationInterface"])
      .def("authenticate", glue::to_client<2>("validate"), "username"_a, "password"_a)
      .def("authorizate", glue::to_client<2>("get_packages"), "username"_a, "password"_a)
      .finish();
}

}  // namespace aaa::salvi
