// The integration of type "murn": both operations take the subscriber's credentials.
#include "murn.hpp"

namespace aaa::murn {

using namespace pybind11::literals;

namespace {

void init(py::object self, py::object client) {
  self.attr("client") = client;
}

// True when the Murn system admits the credentials, false when its webhook fails.
py::object authenticate(py::object self, py::object username, py::object password) {
  return self.attr("client").attr("validate")(username, password);
}

// The descriptions of his active items; the whole exchange runs again.
py::object authorizate(py::object self, py::object username, py::object password) {
  return self.attr("client").attr("get_plans")(username, password);
}

}  // namespace

void define_murn_integration(py::module_ m) {
  glue::ClassBuilder(m, "MurnIntegration", py::make_tuple(scope["IntegrationInterface"]))
      .init(init, "client"_a)
      .def("authenticate", authenticate, "username"_a, "password"_a)
      .def("authorizate", authorizate, "username"_a, "password"_a)
      .finish();
}

}  // namespace aaa::murn
