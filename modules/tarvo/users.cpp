// Access users (resource radusuarios) by login or by customer, and customers (resource
// cliente) by e-mail address.
#include "tarvo.hpp"

namespace aaa::tarvo {

py::object users_by_customer(py::handle self, py::handle customer_id) {
  return ask(self, "radusuarios",
             listing("radusuarios.id_cliente", customer_id, "radusuarios.id_cliente"));
}

py::object customers_by_email(py::handle self, py::handle email) {
  return ask(self, "cliente", listing("cliente.hotsite_email", email, "cliente.id"));
}

namespace {

py::object users_by_login(py::handle self, py::handle username) {
  return ask(self, "radusuarios", listing("radusuarios.login", username, "radusuarios.login"));
}

// The first access user of the answer while active. An answer without access users tells
// that there is no such user, `who` being the login or the customer asked for.
py::object first_active_user(py::handle answer, py::handle who) {
  std::optional<py::list> users = records_if_any(answer);
  if (!users || users->empty()) glue::raise(scope["UserNotFoundError"], who);
  py::object user = (*users)[0];
  if (!is_active(user)) glue::raise(scope["UserIsNotActiveError"], member(user, "id"));
  return user;
}

py::object get_user(py::object self, py::object username) {
  return first_active_user(users_by_login(self, username), username);
}

py::object get_user_by_email(py::object self, py::object email) {
  py::object customer = self.attr("get_customer_by_email")(email);
  py::object customer_id = member(customer, "id");
  return first_active_user(users_by_customer(self, customer_id), customer_id);
}

// The first active customer with that e-mail address.
py::object get_customer_by_email(py::object self, py::object email) {
  py::object answer = customers_by_email(self, email);
  if (!has_records(answer)) glue::raise(scope["UserByEmailNotFoundError"], email);
  for (py::handle customer : records(answer)) {
    if (is_active(customer)) return py::reinterpret_borrow<py::object>(customer);
  }
  glue::raise(scope["ClientIsNotActiveError"], email);
}

// Every active customer with that e-mail address, in answer order; never empty.
py::list get_all_active_customers_by_email(py::object self, py::object email) {
  std::optional<py::list> customers = nonempty_records(customers_by_email(self, email));
  if (!customers) glue::raise(scope["UserByEmailNotFoundError"], email);
  py::list active;
  for (py::handle customer : *customers) {
    if (member_or_none(customer, "ativo").equal(py::str("S"))) active.append(customer);
  }
  if (active.empty()) glue::raise(scope["ClientIsNotActiveError"], email);
  return active;
}

}  // namespace

void add_user_lookups(glue::ClassBuilder& agent) {
  agent.def("get_user", get_user, "username"_a)
      .def("get_user_by_email", get_user_by_email, "email"_a)
      .def("get_customer_by_email", get_customer_by_email, "email"_a)
      .def("get_all_active_customers_by_email", get_all_active_customers_by_email, "email"_a);
}

}  // namespace aaa::tarvo
