// Client of the Murn API. Every operation trades the integration token for a bearer token,
// then posts the subscriber's credentials to the webhook with it; nothing is kept between
// calls.
#include "murn.hpp"

namespace aaa::murn {

using namespace pybind11::literals;
using glue::http::Timeout;

namespace {

constexpr double kRequestSeconds = 30;

py::object url(py::handle self, const char* path) {
  return py::str(self.attr("host")) + py::str(path);
}

void init(py::object self, py::object host, py::object token) {
  self.attr("host") = host;
  self.attr("token") = token;
  py::dict headers;
  headers["Content-Type"] = "application/json";
  headers["accept"] = "application/json";
  self.attr("headers") = headers;
}

// The bearer token: the text form of the token answer's `token`.
py::object bearer_token(py::handle self, Timeout timeout) {
  py::dict body;
  body["token"] = self.attr("token");
  py::object response = glue::http::post(url(self, "/api/integradores/auth"), timeout,
                                         "headers"_a = self.attr("headers"), "json"_a = body);
  response.attr("raise_for_status")();
  return py::str(response.attr("json")()["token"]);
}

// The webhook's answer for the credentials, or None when it answered another status than
// 200. An answer that reports an error for them fails with "User not found".
py::object webhook_answer(py::handle self, py::handle username, py::handle password,
                          Timeout token_timeout) {
  py::object bearer = bearer_token(self, token_timeout);

  py::dict headers;
  headers["Content-Type"] = "application/json";
  headers["Accept"] = "application/json";
  py::object authorization = py::str("Bearer ") + bearer;
  glue::http::require_header_value(authorization, "the Murn access token");
  headers["Authorization"] = authorization;
  py::dict body;
  body["login"] = username;
  body["senha"] = password;
  py::object response =
      glue::http::post(url(self, "/api/integradores/webhook"), Timeout::both(kRequestSeconds),
                       "headers"_a = headers, "json"_a = body);

  py::object status = response.attr("status_code");
  if (status.cast<int>() != 200) {
    glue::log::warning("An error occourred! Status: (%s)", status);
    return py::none();
  }
  py::object answer = response.attr("json")();
  if (py::bool_(answer["erro"])) glue::raise_error(PyExc_Exception, "User not found");
  return answer;
}

py::object validate(py::object self, py::object username, py::object password) {
  // The Murn system sets no bound on the token answer; this one is a setting.
  Timeout token_timeout = Timeout::both(glue::setting_seconds("MURN_TOKEN_TIMEOUT", 30));
  py::object answer = webhook_answer(self, username, password, token_timeout);
  return py::bool_(!answer.is_none());
}

py::object get_plans(py::object self, py::object username, py::object password) {
  py::object answer = webhook_answer(self, username, password, Timeout::both(kRequestSeconds));
  if (answer.is_none()) return py::bool_(false);

  py::list plans;
  for (py::handle item : glue::as_list(answer["itens"], "Murn itens")) {
    if (py::bool_(item["ativo"])) plans.append(item["descricao"]);
  }
  return plans;
}

}  // namespace

void define_murn_web_agent(py::module_ m) {
  glue::ClassBuilder(m, "MurnWebAgent")
      .init(init, "host"_a, "token"_a)
      .def("validate", validate, "username"_a, "password"_a)
      .def("get_plans", get_plans, "username"_a, "password"_a)
      .finish();
}

}  // namespace aaa::murn
