// Contracts (resource cliente_contrato) by contract identifier or by customer, and the two
// sign-in checks: by access-user login and by customer e-mail address.
#include "tarvo.hpp"

namespace aaa::tarvo {

py::dict contract_listing(py::handle id_contrato, PageSize page_size) {
  if (page_size == PageSize::fifty) {
    return listing("cliente_contrato.id", id_contrato, "cliente_contrato.id", "50");
  }
  return listing("cliente_contrato.id", id_contrato, "cliente_contrato.id");
}

py::object contracts_by_id(py::handle self, py::handle id_contrato, PageSize page_size) {
  return ask(self, "cliente_contrato", contract_listing(id_contrato, page_size));
}

py::object contracts_by_customer(py::handle self, py::handle customer_id) {
  return ask(
      self, "cliente_contrato",
      listing("cliente_contrato.id_cliente", customer_id, "cliente_contrato.id_cliente", "50"));
}

namespace {

py::list get_contracts_by_id(py::object self, py::object id_contrato) {
  py::object answer = contracts_by_id(self, id_contrato, PageSize::as_mapped);
  if (!has_records(answer)) glue::raise(scope["ContractsNotFoundByIdError"], id_contrato);
  return records(answer);
}

// Blocked unless one of the contracts is active.
bool is_user_blocked(py::object self, py::object id_contrato) {
  py::list contracts = self.attr("get_contracts_by_id")(id_contrato);
  for (py::handle contract : contracts) {
    if (is_active_contract(contract)) return false;
  }
  glue::print("User is blocked");
  return true;
}

// The active contracts of the first active customer with that e-mail address; empty when
// the customer has no contract at all.
py::list get_active_contracts_by_email(py::object self, py::object email) {
  py::object customer = self.attr("get_customer_by_email")(email);
  py::object customer_id = member(customer, "id");
  py::object answer = contracts_by_customer(self, customer_id);
  if (!has_records(answer)) glue::raise(scope["ClientContractNotFoundError"], customer_id);
  py::list contracts = records(answer);
  py::list active = active_contracts(contracts);
  bool some_blocked = active.size() < contracts.size();
  if (some_blocked && active.empty()) glue::raise(scope["UserIsBlockException"]);
  return active;
}

// The active contracts of every active customer with that e-mail address, grouped by
// customer in customer order; never empty.
py::list get_all_active_contracts_by_email(py::object self, py::object email) {
  py::list customers = self.attr("get_all_active_customers_by_email")(email);
  py::list active;
  for (py::handle customer : customers) {
    std::optional<py::list> contracts =
        nonempty_records(contracts_by_customer(self, member(customer, "id")));
    if (!contracts) continue;
    for (py::handle contract : *contracts) {
      if (is_active_contract(contract, false)) active.append(contract);
    }
  }
  if (active.empty()) glue::raise(scope["UserIsBlockException"]);
  return active;
}

// The access user of the login, when his contract is active and the password his.
py::object validate_standard(py::object self, py::object username, py::object password) {
  py::object user = self.attr("get_user")(username);
  if (truthy(self.attr("is_user_blocked")(member(user, "id_contrato")))) {
    glue::raise(scope["UserIsBlockException"]);
  }
  if (member(user, "senha").not_equal(password)) glue::raise(scope["WrongPasswordExceptionError"]);
  return user;
}

// The active contracts of the customer of the e-mail address, when the password is his.
py::list validate_email(py::object self, py::object email, py::object password) {
  py::object customer = self.attr("get_customer_by_email")(email);
  if (member(customer, "senha").not_equal(password)) {
    glue::raise(scope["WrongPasswordExceptionError"]);
  }
  py::list contracts = self.attr("get_active_contracts_by_email")(email);
  if (contracts.empty()) glue::raise(scope["ClientContractNotFoundError"]);
  return contracts;
}

}  // namespace

void add_contract_lookups(glue::ClassBuilder& agent) {
  agent.def("get_contracts_by_id", get_contracts_by_id, "id_contrato"_a)
      .def("is_user_blocked", is_user_blocked, "id_contrato"_a)
      .def("get_active_contracts_by_email", get_active_contracts_by_email, "email"_a)
      .def("get_all_active_contracts_by_email", get_all_active_contracts_by_email, "email"_a)
      .def("validate_standard", validate_standard, "username"_a, "password"_a)
      .def("validate_email", validate_email, "email"_a, "password"_a);
}

}  // namespace aaa::tarvo
