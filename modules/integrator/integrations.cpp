// The Integrator integrations. Signing in and listing the products are one query; the two
// classes differ only in the login field they query by.
#include "integrator.hpp"

namespace aaa::integrator {

namespace {

using namespace pybind11::literals;

void define_integration(py::module_ m, const char* name, const char* login_field) {
  auto query = [login_field](py::object self, py::object username, py::object password) {
    return self.attr("client").attr("validate")(username, password, login_field);
  };
  glue::integration_class(m, name, scope["IntegrationInterface"])
      .def("authenticate", query, "username"_a, "password"_a)
      .def("authorizate", query, "username"_a, "password"_a)
      .finish();
}

}  // namespace

// Subscribers who sign in with their access login.
void define_integrator(py::module_ m) {
  define_integration(m, "Integrator", "login");
}

// Subscribers who sign in with their CPF or CNPJ.
void define_integrator_central(py::module_ m) {
  define_integration(m, "IntegratorCentral", "cpf_cnpj");
}

}  // namespace aaa::integrator
