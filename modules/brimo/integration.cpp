// The Brimo integration: sign-in and product listing through the client.
#include "brimo.hpp"

namespace aaa::brimo {

using namespace pybind11::literals;

void define_central_integration(py::module_ m) {
  glue::ClassBuilder(m, "BrimoCentralIntegration", py::make_tuple(scope["IntegrationInterface"]))
      .init([](py::object self, py::object client) { self.attr("client") = client; }, "client"_a)
      .def(
          "authenticate",
          [](py::object self, py::object username, py::object password) {
            return self.attr("client").attr("validate")(username, password);
          },
          "username"_a, "password"_a)
      .def(
          "authorizate",
          [](py::object self, py::object username) {
            return self.attr("client").attr("get_packages")(username);
          },
          "username"_a)
      .finish();
}

}  // namespace aaa::brimo
