// The integration of type "plexa": sign-in and package list through its client.
#include "plexa.hpp"

namespace aaa::plexa {

using namespace pybind11::literals;

// authenticate: the subscriber identifier, or false when the credentials do not admit him.
// authorizate: the integration codes of the services of his authorized contracts, for the
// identifier that authenticate answered.
void define_plexa_integration(py::module_ m) {
  glue::integration_class(m, "PlexaIntegration", scope["IntegrationInterface"])
      .def("authenticate", glue::to_client<2>("validate"), "username"_a, "password"_a)
      .def("authorizate", glue::to_client<1>("get_plans"), "subscriberId"_a)
      .finish();
}

}  // namespace aaa::plexa
