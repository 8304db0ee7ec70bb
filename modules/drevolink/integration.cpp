// DrevoIntegration: the integration contract answered by the Drevo client. `authenticate`
// answers the subscriber's identifier, which the caller hands back to `authorizate`.
#include "drevolink.hpp"

namespace aaa::drevolink {

using namespace pybind11::literals;

void define_drevo_integration(py::module_ m) {
  glue::integration_class(m, "DrevoIntegration", scope["IntegrationInterface"])
      .def("authenticate", glue::to_client<2>("validate"), "username"_a, "password"_a)
      .def("authorizate", glue::to_client<1>("get_plans"), "id"_a)
      .finish();
}

}  // namespace aaa::drevolink
