// APIIntegration: the integration of type API.
#include "webagent.hpp"

namespace aaa::webagent {

using namespace pybind11::literals;

// The template number matches the arguments forwarded: username and password go to the client's
// validate, the username alone to its get_plans.
void define_api_integration(py::module_ m) {
  glue::integration_class(m, "APIIntegration", scope["IntegrationInterface"])
      .def("authenticate", glue::to_client<2>("validate"), "username"_a, "password"_a)
      .def("authorizate", glue::to_client<1>("get_plans"), "username"_a)
      .finish();
}

}  // namespace aaa::webagent
