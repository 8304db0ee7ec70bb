// The Halvex integration: sign-in and plan listing through the client.
#include "halvex.hpp"

namespace aaa::halvex {

using namespace pybind11::literals;

void define_halvex(py::module_ m) {
  glue::integration_class(m, "Halvex", scope["IntegrationInterface"])
      .def("authenticate", glue::to_client<2>("validate"), "username"_a, "password"_a)
      .def("authorizate", glue::to_client<1>("get_packages"), "username"_a)
      .finish();
}

}  // namespace aaa::halvex
