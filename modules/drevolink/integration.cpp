// DrevoIntegration: the integration contract answered by the Drevo client. `authenticate`
// answers the subscriber's identifier, which the caller hands back to `authorizate`.
#include "drevolink.hpp"

namespace aaa::drevolink {

using namespace pybind11::literals;

namespace {

void init(py::object self, py::object client) {
  self.attr("client") = client;
}

py::object authenticate(py::object self, py::object username, py::object password) {
  return self.attr("client").attr("validate")(username, password);
}

py::object authorizate(py::object self, py::object id) {
  return self.attr("client").attr("get_plans")(id);
}

}  // namespace

void define_drevo_integration(py::module_ m) {
  glue::ClassBuilder(m, "DrevoIntegration", py::make_tuple(scope["IntegrationInterface"]))
      .init(init, "client"_a)
      .def("authenticate", authenticate, "username"_a, "password"_a)
      .def("authorizate", authorizate, "id"_a)
      .finish();
}

}  // namespace aaa::drevolink
