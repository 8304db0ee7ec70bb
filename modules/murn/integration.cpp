// The integration of type "murn": both operations take the subscriber's credentials.
#include "murn.hpp"

namespace aaa::murn {

using namespace pybind11::literals;

// authenticate: true when the Murn system admits the credentials, false when its webhook
// fails. authorizate: the descriptions of his active items; the whole exchange runs again.
void define_murn_integration(py::module_ m) {
  glue::integration_class(m, "MurnIntegration", scope["IntegrationInterface"])
      .def("authenticate", glue::to_client<2>("validate"), "username"_a, "password"_a)
      .def("authorizate", glue::to_client<2>("get_plans"), "username"_a, "password"_a)
      .finish();
}

}  // namespace aaa::murn
