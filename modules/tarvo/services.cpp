// Additional services of a subscriber's contracts (resource cliente_contrato_servicos).
#include "tarvo.hpp"

namespace aaa::tarvo {

namespace {

py::object services_of(py::handle self, py::handle id_contrato) {
  return ask(self, "cliente_contrato_servicos",
             listing("cliente_contrato_servicos.id_contrato", id_contrato,
                     "cliente_contrato_servicos.id_contrato"));
}

// The service records of the contract of the access user of the login, as received.
py::list get_plans(py::object self, py::object username) {
  py::object user = self.attr("get_user")(username);
  py::object id_contrato = member(user, "id_contrato");
  py::object answer = services_of(self, id_contrato);
  if (!has_records(answer))
    glue::raise(scope["ClientContractsServicesExceptionError"], id_contrato);
  return records(answer);
}

// The service descriptions of the contracts of every access user of the first customer with
// that e-mail address, whether active or not; activity is checked by the caller.
py::list get_plans_contract(py::object self, py::object email) {
  py::object customer = first_record(customers_by_email(self, email), "cliente");
  py::list users = records(users_by_customer(self, member(customer, "id")));

  py::list descriptions;
  for (py::handle user : users) {
    add_descriptions(descriptions, services_of(self, member(user, "id_contrato")));
  }
  return descriptions;
}

}  // namespace

void add_service_lookups(glue::ClassBuilder& agent) {
  agent.def("get_plans", get_plans, "username"_a)
      .def("get_plans_contract", get_plans_contract, "email"_a);
}

}  // namespace aaa::tarvo
