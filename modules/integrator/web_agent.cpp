// Client of the Integrator query endpoint: one JSON query per sign-in, answering the products
// of the subscriber's active rows.
#include "integrator.hpp"

namespace aaa::integrator {

namespace {

using namespace pybind11::literals;

constexpr glue::http::Timeout kTimeout = {3.05, 6};

void init(py::object self, py::object host, py::object token) {
  self.attr("host") = host;
  self.attr("token") = token;
  self.attr("parse_token")();
}

// The token is resource:user:password; the parts go into query bodies and nowhere else.
void parse_token(py::object self) {
  std::vector<std::string> parts =
      glue::unpack(glue::as_text(self.attr("token"), "the Integrator token"), ':', 3);
  self.attr("resource") = parts[0];
  self.attr("user") = parts[1];
  self.attr("passwd") = parts[2];
}

// The query parameter that carries the user name: a CPF/CNPJ goes as "cnpj" when it has 14
// digits and as "cpf" otherwise; any other field goes under its own name.
py::object login_parameter(py::object username, py::object login_field) {
  if (!login_field.equal(py::str("cpf_cnpj"))) return login_field;
  py::object digits = scope["utils"].attr("unmask_cpf_cnpj")(username);
  return py::str(py::len(digits) == 14 ? "cnpj" : "cpf");
}

py::object validate(py::object self, py::object username, py::object password,
                    py::object login_field) {
  self.attr("pass_field") = login_field.equal(py::str("login")) ? "senha" : "valor";
  py::object login = login_parameter(username, login_field);

  py::dict params;
  params["_consulta"] = self.attr("resource");
  params["_user"] = self.attr("user");
  params["_passwd"] = self.attr("passwd");
  params[login] = username;
  params[self.attr("pass_field")] = password;
  py::dict request;
  request["sendRequest"] = "integrator.server";
  request["method"] = "list";
  request["submethod"] = "view.execute";
  request["params"] = params;
  py::dict query("request"_a = request);

  // Whatever the status, the answer is the decoded body.
  py::object response =
      glue::http::post(self.attr("host"), kTimeout, "data"_a = glue::json_dumps(query));
  py::object answer = response.attr("json")();

  if (py::bool_(answer["error"])) glue::raise(PyExc_Exception, py::str(glue::json_dumps(answer)));
  py::object rows = answer["data"]["results"];
  if (!py::isinstance<py::list>(rows)) {
    glue::raise_error(PyExc_TypeError, "the results of the Integrator answer are not a list");
  }
  py::object active = self.attr("ACTIVE");
  py::list products;
  for (py::handle row : rows) {
    py::object codest = row["codest"];
    if (!active.equal(codest)) continue;
    py::object product = row["id_produto"];
    if (py::bool_(product)) products.append(product);
  }
  if (products.empty()) glue::raise(scope["UserIsBlockException"]);
  return products;
}

}  // namespace

void define_web_agent(py::module_ m) {
  glue::ClassBuilder(m, "IntegratorWebAgent")
      .attr("ACTIVE", py::str("020IF0JLW9"))
      .init(init, "host"_a, "token"_a)
      .def("parse_token", parse_token)
      .def("validate", validate, "username"_a, "password"_a, "login_field"_a)
      .finish();
}

}  // namespace aaa::integrator
