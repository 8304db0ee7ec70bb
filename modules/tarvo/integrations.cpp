// The six Tarvo integration classes: each signs the subscriber in by access-user login or by
// customer e-mail address and lists sales-plan products or contract services, through its
// client.
#include "tarvo.hpp"

namespace aaa::tarvo {

namespace {

using Authenticate = py::object (*)(py::object, py::object, py::object);
using Authorizate = py::object (*)(py::object, py::object);

// Read from the instance on each call, so an integration works with whatever client it holds at
// that moment.
py::object client_of(py::handle self) {
  return self.attr("client");
}

// authenticate

py::object by_login(py::object self, py::object username, py::object password) {
  return client_of(self).attr("validate_standard")(username, password);
}

py::object by_email(py::object self, py::object username, py::object password) {
  return client_of(self).attr("validate_email")(username, password);
}

// authorizate

// The contract of the access user of the login, unless it is blocked.
py::object unblocked_contract(py::handle client, py::handle username) {
  py::object contract = member(client.attr("get_user")(username), "id_contrato");
  // is_user_blocked receives the contract identifier, not the login. The test comes before any
  // product or service listing, so a blocked contract ends the call with an exception instead of a
  // partial list.
  if (truthy(client.attr("is_user_blocked")(contract))) {
    glue::raise(scope["UserIsBlockException"]);
  }
  return contract;
}

// No block test here: the restrict and standalone look-ups raise UserIsBlockException themselves
// unless the contract's status is "A" or "FA".
py::object contract_of(py::handle client, py::handle username) {
  return member(client.attr("get_user")(username), "id_contrato");
}

// The login's contract is only the starting point, as the client goes from it to the customer.
// With active contracts 7 and 9 and a login on 7, the result holds the plan products of both, plus
// those attached to 7 itself.
py::object plan_products(py::object self, py::object username) {
  py::object client = client_of(self);
  return client.attr("get_vd_contratos_produtos")(unblocked_contract(client, username));
}

py::object plan_products_restrict(py::object self, py::object username) {
  py::object client = client_of(self);
  return client.attr("get_vd_contratos_produtos_restrict")(contract_of(client, username));
}

py::object plan_products_standalone(py::object self, py::object username) {
  py::object client = client_of(self);
  return client.attr("get_vd_contratos_produtos_standalone")(contract_of(client, username));
}

// The value passed as username is an e-mail address; the keyword is the one define_integration
// gives to all the classes. A product found in two contracts is listed once.
py::object plan_products_by_email(py::object self, py::object username) {
  py::object client = client_of(self);
  py::object contracts = client.attr("get_all_active_contracts_by_email")(username);
  return client.attr("get_vd_contratos_produtos_by_contracts")(contracts);
}

py::object services(py::object self, py::object username) {
  py::object client = client_of(self);
  // The returned contract is dropped, since the call matters only for its exceptions. get_plans
  // then looks the user up again from the login.
  unblocked_contract(client, username);
  py::list descriptions;
  for (py::handle plan : client.attr("get_plans")(username)) {
    descriptions.append(member(plan, "descricao"));
  }
  return descriptions;
}

py::object services_by_email(py::object self, py::object username) {
  py::object client = client_of(self);
  // Only for its failures: unknown or inactive customer, no contracts, all blocked.
  client.attr("get_active_contracts_by_email")(username);
  // These are already descriptions, so nothing is extracted as in services(), and repeated ones
  // stay.
  return client.attr("get_plans_contract")(username);
}

// The base class is read from the module scope at this point, so IntegrationInterface must be
// imported before any integration is defined.
void define_integration(py::module_ m, const char* name, Authenticate authenticate,
                        Authorizate authorizate) {
  glue::integration_class(m, name, scope["IntegrationInterface"])
      .def("authenticate", authenticate, "username"_a, "password"_a)
      .def("authorizate", authorizate, "username"_a)
      .finish();
}

}  // namespace

// Each row pairs a sign-in with a look-up that reads username the same way: by_login with those
// that call get_user, by_email with those that list by address. Crossing them would search the
// logins for an e-mail address.
void define_integrations(py::module_ m) {
  define_integration(m, "TarvoPPOEPlanoVenda", by_login, plan_products);
  define_integration(m, "TarvoPPOEPlanoVendaRestrict", by_login, plan_products_restrict);
  define_integration(m, "TarvoCentralPlanoAvulsoStandalone", by_login, plan_products_standalone);
  define_integration(m, "TarvoCentralPlanoVenda", by_email, plan_products_by_email);
  define_integration(m, "TarvoPPOEServicosAdicionais", by_login, services);
  define_integration(m, "TarvoCentralServicosAdicionais", by_email, services_by_email);
}

}  // namespace aaa::tarvo
