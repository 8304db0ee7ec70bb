// Client of the Halvex API: customer records by table and key, and the sign-in and plan
// checks made on them.
#include "halvex.hpp"

namespace aaa::halvex {

namespace {

using namespace pybind11::literals;

constexpr double kTimeoutSeconds = 60;

// The members of an answer's plan that a Plan needs.
constexpr const char* kPlanFields[] = {"id_cliente_plano", "login", "senha", "status_plano",
                                       "plano"};

// Characters that stand in a URL as they are besides letters, digits and "-._~" (RFC 3986:
// reserved characters and "%").
constexpr const char* kUrlCharacters = ":/?#[]@!$&'()*+,;=%";

[[noreturn]] void no_records() {
  glue::log::error("No records were returned in the search.");
  glue::raise(PyExc_Exception);
}

// The login as one path segment. An empty login, "." or ".." would address the table or the
// API above it, so no subscriber has it.
py::str login_segment(py::handle login) {
  for (const char* dot_segment : {"", ".", ".."}) {
    if (login.equal(py::str(dot_segment))) no_records();
  }
  return glue::quote_segment(login);
}

// The CPF/CNPJ as the answer gave it (a number as its digits), in which only what cannot
// stand in a URL is percent-encoded: blanks, control and non-ASCII characters. Its slashes
// stay slashes.
py::object cpf_cnpj_path(py::handle cpf_cnpj) {
  bool number = (py::isinstance<py::int_>(cpf_cnpj) || py::isinstance<py::float_>(cpf_cnpj)) &&
                !py::isinstance<py::bool_>(cpf_cnpj);
  if (!number && !py::isinstance<py::str>(cpf_cnpj)) {
    glue::raise_error(PyExc_TypeError,
                      "the cpf_cnpj of a Halvex customer is neither text nor a number");
  }
  return glue::imported("urllib.parse", "quote")(py::str(cpf_cnpj), "safe"_a = kUrlCharacters);
}

py::dict object_of(py::handle element, const char* what) {
  if (!py::isinstance<py::dict>(element)) {
    glue::raise_error(PyExc_TypeError, std::string(what) + " is not a JSON object");
  }
  return py::reinterpret_borrow<py::dict>(element);
}

py::object plan_of(py::handle element) {
  py::dict plan = object_of(element, "a plan of the Halvex answer");
  for (const char* field : kPlanFields) {
    if (!plan.contains(field)) glue::raise(PyExc_KeyError, py::str(field));
  }
  return scope["Plan"](**plan);
}

py::object customer_of(py::handle element) {
  py::dict row = object_of(element, "a row of the Halvex answer");
  py::object id_cliente = row["id_cliente"];
  py::object cpf_cnpj = row["cpf_cnpj"];
  py::object status_cliente = row["status_cliente"];
  py::object planos = row["planos"];
  if (!py::isinstance<py::list>(planos)) {
    glue::raise_error(PyExc_TypeError, "the planos of a Halvex customer is not a list");
  }
  py::list plans;
  for (py::handle plan : planos) plans.append(plan_of(plan));
  return scope["Customer"]("id_cliente"_a = id_cliente, "cpf_cnpj"_a = cpf_cnpj,
                           "status_cliente"_a = status_cliente, "planos"_a = plans);
}

// One look-up: the customers of `table` whose key is `field`.
py::object halvex_query(py::object self, py::object host, py::object table, py::object field) {
  py::object key = table.equal(py::str("cpl")) ? login_segment(field) : cpf_cnpj_path(field);
  py::object url = host + py::str("/") + table + py::str("/") + key;
  py::object token = self.attr("token");
  glue::http::require_header_value(token, "the Halvex token");
  py::dict headers("rtoken"_a = token);
  // The token is for the Halvex host alone: a redirect elsewhere does not carry it.
  py::object response =
      glue::http::request_to_origin("GET", url, glue::http::Timeout::both(kTimeoutSeconds),
                                    py::dict("headers"_a = headers), {"rtoken"});
  response.attr("raise_for_status")();

  py::object answer = response.attr("json")();
  py::object rows = object_of(answer, "the Halvex answer").attr("get")("rows");
  if (!py::bool_(rows)) no_records();
  py::list customers;
  for (py::handle row : rows) customers.append(customer_of(row));
  return scope["HalvexCustomersResponse"]("rows"_a = customers);
}

py::object customers_of(py::handle self, const char* table, py::handle key) {
  return self.attr("_halvex_query")(self.attr("host"), table, key).attr("rows");
}

bool accepted(py::handle self, py::handle status) {
  return self.attr("ACCEPTABLE_STATUS").contains(status);
}

// The first customer, in answer order, whose status is accepted; None when there is none.
py::object first_accepted(py::handle self, py::handle customers) {
  for (py::handle customer : customers) {
    if (accepted(self, customer.attr("status_cliente"))) {
      return py::reinterpret_borrow<py::object>(customer);
    }
  }
  return py::none();
}

// The login's first accepted customer; UserIsBlockException when none of its customers is.
py::object accepted_customer(py::handle self, py::handle username) {
  py::object customer = first_accepted(self, customers_of(self, "cpl", username));
  if (customer.is_none()) {
    glue::log::error("O cliente %s não possui um status válido! Status aceitos: %s.", username,
                     self.attr("acceptable_status_text")());
    glue::raise(scope["UserIsBlockException"]);
  }
  return customer;
}

// True when every accepted plan of the login's accepted customer carries the password.
py::object validate(py::object self, py::object username, py::object password) {
  py::object customer = accepted_customer(self, username);
  py::list plans;
  for (py::handle plan : customer.attr("planos")) {
    if (accepted(self, plan.attr("status_plano"))) plans.append(plan);
  }
  if (plans.empty()) {
    glue::log::error("O cliente %s não possui planos com status válido! Status aceitos: %s.",
                     username, self.attr("acceptable_status_text")());
    return py::bool_(false);
  }
  for (py::handle plan : plans) {
    if (password.not_equal(plan.attr("senha"))) glue::raise(scope["WrongPasswordExceptionError"]);
  }
  return py::bool_(true);
}

// The plan codes of every accepted customer that shares the CPF/CNPJ of the login's accepted
// customer, whatever the status of each plan.
py::object get_packages(py::object self, py::object username) {
  py::object customer = accepted_customer(self, username);
  py::dict texts;  // distinct plan texts, as an ordered set
  for (py::handle relative : customers_of(self, "cp", customer.attr("cpf_cnpj"))) {
    if (!accepted(self, relative.attr("status_cliente"))) continue;
    for (py::handle plan : relative.attr("planos")) {
      py::object plano = plan.attr("plano");
      if (!py::isinstance<py::str>(plano)) {
        glue::raise_error(PyExc_TypeError, "the plano of a Halvex plan is not text");
      }
      texts[plano] = py::none();
    }
  }
  py::list codes;
  for (auto item : texts) {
    for (py::handle piece : item.first.attr("split")(",")) codes.append(piece.attr("strip")());
  }
  return codes;
}

py::object acceptable_status_text(py::object self) {
  return py::str(", ").attr("join")(self.attr("ACCEPTABLE_STATUS"));
}

}  // namespace

void define_web_agent(py::module_ m) {
  glue::ClassBuilder(m, "HalvexWebAgent")
      .attr("ACCEPTABLE_STATUS", py::list(py::make_tuple("Ativo", "Avisado")))
      .init(
          [](py::object self, py::object host, py::object token) {
            self.attr("host") = host;
            self.attr("token") = token;
          },
          "host"_a, "token"_a)
      .def("_halvex_query", halvex_query, "host"_a, "table"_a, "field"_a)
      .def("validate", validate, "username"_a, "password"_a)
      .def("get_packages", get_packages, "username"_a)
      .def("acceptable_status_text", acceptable_status_text)
      .finish();
}

}  // namespace aaa::halvex
