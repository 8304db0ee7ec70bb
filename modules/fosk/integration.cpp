// FoskIntegration: the integration contract answered by the Fosk client.
#include "fosk.hpp"

namespace aaa::fosk {

using namespace pybind11::literals;

void define_fosk_integration(py::module_ m) {
  glue::integration_class(m, "FoskIntegration", scope["IntegrationInterface"])
      .def("authenticate", glue::to_client<2>("validate"), "username"_a, "password"_a)
      .def("authorizate", glue::to_client<1>("get_plans"), "username"_a)
      .finish();
}

}  // namespace aaa::fosk
