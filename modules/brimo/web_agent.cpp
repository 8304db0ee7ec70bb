// Client of the Brimo API: an access token fetched once per client, then one
// client-identification query per operation.
#include "brimo.hpp"

namespace aaa::brimo {

namespace {

using namespace pybind11::literals;

constexpr glue::http::Timeout kTimeout = {10, 10};

py::object utils() {
  return scope["utils"];
}

// What a guard that only reports does with an error: print its text, answer nothing.
py::object print_error(py::object error) {
  glue::print(error);
  return py::none();
}

// A part of the credential, refused when requests could not send it as Basic authentication.
py::str credential_part(const std::string& part) {
  py::str text(part);
  glue::http::require_basic_auth_value(text, "the Brimo credential");
  return text;
}

// The platform's partner token at Brimo; it has no usable default.
py::str partner_token() {
  std::string token = glue::setting_text("ORVELA_TOKEN", "");
  if (token.empty()) {
    glue::raise_error(PyExc_RuntimeError,
                      "setting ORVELA_TOKEN is not set: the Brimo partner token is required");
  }
  return token;
}

// A failed query answers None; examining that is an error of its own.
void require_answer(py::handle answer) {
  if (answer.is_none()) glue::raise_value_error("no answer from the Brimo system");
}

bool has_member(py::handle answer, const char* name) {
  int found = PySequence_Contains(answer.ptr(), py::str(name).ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

bool is_active(py::object status) {
  return status.equal(py::str("Ativo"));
}

void init(py::object self, py::object host, py::object token) {
  // The host name of the configured URL (with its path when it has no port): every request
  // goes over HTTPS to the default port.
  self.attr("host") = host.attr("split")(":")[py::int_(1)].attr("replace")("//", "");
  self.attr("token") = token;
  self.attr("bearer_token") = "";
  self.attr("get_access_token")();
}

// Replaces the bearer token by a fresh one; a failure is printed and keeps the old one.
void get_access_token(py::object self) {
  glue::guard(
      [&] {
        std::vector<std::string> credential =
            glue::unpack(glue::as_text(self.attr("token"), "the Brimo token"), ':', 2);
        py::object url = py::str("https://{}/brm-api/v1/token").format(self.attr("host"));
        py::object auth =
            glue::http::basic_auth(credential_part(credential[0]), credential_part(credential[1]));
        py::object response = glue::http::get(url, kTimeout, "auth"_a = auth);
        py::object access_token = response.attr("json")()["token_acesso"];
        py::object bearer_token = py::str("Bearer {}").format(access_token);
        // requests would refuse it later with the token in its error.
        glue::http::require_header_value(bearer_token, "the Brimo access token");
        self.attr("bearer_token") = bearer_token;
      },
      [](py::object error) { print_error(error); });
}

// The identification answer for a CPF/CNPJ, or None when the request or its decoding failed.
py::object brimo_query(py::object self, py::object username) {
  py::object url = py::str("https://{}/brm-api/v1/identificacao-cliente").format(self.attr("host"));
  py::dict headers;
  headers["Content-Type"] = "text/plain";
  headers["Authorization"] = self.attr("bearer_token");
  py::dict identification;
  identification["cpf_cnpj"] = utils().attr("unmask_cpf_cnpj")(username);
  identification["enviar_contratos"] = "Todos";
  identification["enviar_servicos"] = "Todos";
  identification["token_parceiro"] = partner_token();
  std::string body = glue::json_dumps(identification);

  return glue::guard(
      [&]() -> py::object {
        py::object response =
            glue::http::post(url, kTimeout, "headers"_a = headers, "data"_a = body);
        return response.attr("json")();
      },
      print_error);
}

// True when the password matches the customer's central password; None for any other failed
// sign-in.
py::object validate(py::object self, py::object username, py::object password) {
  username = utils().attr("transform_to_cpf")(username);
  py::object answer = self.attr("brimo_query")(username);
  return glue::guard(
      [&]() -> py::object {
        require_answer(answer);
        if (has_member(answer, "erro")) {
          py::object erro = answer["erro"];
          if (erro.equal(py::str("cpf_cnpj_nao_localizado"))) {
            glue::raise(scope["UserNotFoundError"], username);
          }
          return py::none();
        }
        if (password.not_equal(answer["cliente"]["senha_central"])) {
          glue::raise(scope["WrongPasswordExceptionError"]);
        }
        return py::bool_(true);
      },
      print_error);
}

// The product of every active value-added service of every active service of every active
// contract, in answer order.
py::object get_packages(py::object self, py::object username) {
  username = utils().attr("transform_to_cpf")(username);
  py::object answer = self.attr("brimo_query")(username);
  require_answer(answer);

  py::list active_services;
  for (py::handle contract : glue::as_list(answer["cliente"]["contratos"], "Brimo contratos")) {
    if (is_active(contract["status"])) {
      active_services.append(glue::as_list(contract["servicos"], "Brimo servicos"));
    }
  }
  py::list products;
  for (py::handle services : active_services) {
    for (py::handle service : services) {
      if (!is_active(service["situacao"])) continue;
      for (py::handle sva : glue::as_list(service["svas"], "Brimo svas")) {
        products.append(sva["id_produto"]);
      }
    }
  }
  return products;
}

}  // namespace

void define_web_agent(py::module_ m) {
  glue::ClassBuilder(m, "BrimoWebAgent")
      .init(init, "host"_a, "token"_a)
      .def("get_access_token", get_access_token)
      .def("brimo_query", brimo_query, "username"_a)
      .def("validate", validate, "username"_a, "password"_a)
      .def("get_packages", get_packages, "username"_a)
      .finish();
}

}  // namespace aaa::brimo
