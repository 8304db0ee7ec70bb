// Records of the Halvex customer answer. Each takes its fields by name, all required, keeps
// them as given and ignores further named values, whatever their names ("self" included).
#include "halvex.hpp"

namespace aaa::halvex {

using namespace pybind11::literals;

// One plan of a customer; `plano` holds its plan codes separated by commas.
void define_plan(py::module_ m) {
  auto init = [](py::object self, py::object id_cliente_plano, py::object login, py::object senha,
                 py::object status_plano, py::object plano, const py::kwargs&) {
    self.attr("id_cliente_plano") = id_cliente_plano;
    self.attr("login") = login;
    self.attr("senha") = senha;
    self.attr("status_plano") = status_plano;
    self.attr("plano") = plano;
  };
  glue::ClassBuilder(m, "Plan")
      .init_taking_any_names(init, "id_cliente_plano"_a, "login"_a, "senha"_a, "status_plano"_a,
                             "plano"_a)
      .finish();
}

// One customer record with its plans, in answer order.
void define_customer(py::module_ m) {
  auto init = [](py::object self, py::object id_cliente, py::object cpf_cnpj,
                 py::object status_cliente, py::object planos, const py::kwargs&) {
    self.attr("id_cliente") = id_cliente;
    self.attr("cpf_cnpj") = cpf_cnpj;
    self.attr("status_cliente") = status_cliente;
    self.attr("planos") = planos;
  };
  glue::ClassBuilder(m, "Customer")
      .init_taking_any_names(init, "id_cliente"_a, "cpf_cnpj"_a, "status_cliente"_a, "planos"_a)
      .finish();
}

// The customers that one look-up found, in answer order.
void define_customers_response(py::module_ m) {
  auto init = [](py::object self, py::object rows, const py::kwargs&) { self.attr("rows") = rows; };
  glue::ClassBuilder(m, "HalvexCustomersResponse").init_taking_any_names(init, "rows"_a).finish();
}

}  // namespace aaa::halvex
