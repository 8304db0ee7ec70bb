// FoskClient: looks a sign-in name up in the Fosk customer API, picks the first active
// customer of the answer, and checks his password or lists his plans.
#include <string>

#include "fosk.hpp"

namespace aaa::fosk {

using namespace pybind11::literals;

namespace {

// Matched with Python's re: `\s` is Unicode white space and `$` also matches just before a
// final line feed.
constexpr const char* kUrlPattern = R"(^(https?|ftp)://[^\s/$.?#].[^\s]*$)";

// The Fosk API names no bound on its answers; ours is a setting.
constexpr const char* kTimeoutSetting = "FOSK_TIMEOUT";
constexpr double kDefaultTimeout = 20.0;

constexpr const char* kNoActiveUsers = "There are no active users";

enum class Operation { validate, get_plans };

bool is_valid_url(py::object url) {
  return !glue::imported("re", "match")(kUrlPattern, url).is_none();
}

void init(py::object self, py::object host, py::object token) {
  if (!is_valid_url(host)) glue::raise_error(PyExc_Exception, "Invalid URL");
  if (!py::bool_(token)) glue::raise_error(PyExc_Exception, "Invalid token");
  self.attr("host") = host;
  self.attr("token") = token;
  py::dict headers;
  headers["Authorization"] = py::str("token {}").format(token);
  headers["Accept"] = "application/json";
  self.attr("headers") = headers;
}

[[noreturn]] void no_active_users() {
  glue::log::error(kNoActiveUsers);
  glue::raise(scope["UserIsBlockException"], py::str(kNoActiveUsers));
}

// The first customer of the Fosk answer for `username` whose `is_ativo` is true.
py::object first_active_customer(py::object self, py::object username, Operation operation) {
  std::string segment = glue::quote_segment(username);
  // These would address the customer collection or what lies above it: nobody has that name.
  if (segment.empty() || segment == "." || segment == "..") no_active_users();

  py::object url = py::str("{}/{}").format(self.attr("host"), segment);
  auto timeout = glue::http::Timeout::both(glue::setting_seconds(kTimeoutSetting, kDefaultTimeout));
  py::object headers = self.attr("headers");
  glue::http::require_header_value(headers["Authorization"], "the Fosk token");
  py::object response = glue::http::get(url, timeout, "headers"_a = headers);
  response.attr("raise_for_status")();
  py::object answer = response.attr("json")();

  int status = response.attr("status_code").cast<int>();
  if (status != 200) {
    std::string status_text = "Invalid response status code (" + std::to_string(status) + ")";
    glue::log::error(status_text.c_str());
    glue::raise_error(PyExc_Exception, operation == Operation::validate
                                           ? "Invalid response status code"
                                           : status_text);
  }

  if (!py::isinstance<py::dict>(answer) || !answer.contains("clientes")) {
    glue::log::error(kNoActiveUsers);
    if (operation == Operation::validate) glue::raise_error(PyExc_Exception, "Invalid response");
    glue::raise(scope["UserIsBlockException"], py::str("Invalid response"));
  }
  py::object customers = answer["clientes"];
  if (!py::isinstance<py::list>(customers)) {
    glue::raise_error(PyExc_TypeError, "Fosk answer: clientes is not a list");
  }
  for (py::handle customer : customers) {
    if (py::bool_(customer["is_ativo"])) return py::reinterpret_borrow<py::object>(customer);
  }
  no_active_users();
}

bool validate(py::object self, py::object username, py::object password) {
  py::object customer = first_active_customer(self, username, Operation::validate);
  py::object senha = customer["senha"];
  if (!py::isinstance<py::str>(senha) || !senha.equal(password)) {
    glue::log::error("Invalid password");
    glue::raise(scope["WrongPasswordExceptionError"], py::str("Invalid password"));
  }
  return true;
}

py::object get_plans(py::object self, py::object username) {
  return first_active_customer(self, username, Operation::get_plans)["planos"];
}

}  // namespace

void define_fosk_client(py::module_ m) {
  glue::ClassBuilder(m, "FoskClient")
      .init(init, "host"_a, "token"_a)
      .def("validate", validate, "username"_a, "password"_a)
      .def("get_plans", get_plans, "username"_a)
      .def_static("_is_valid_url", is_valid_url, "url"_a)
      .finish();
}

}  // namespace aaa::fosk
