// DrevoLink: a record of the Drevo API's base URL and the integration's credentials
// ("user:password:token"), with the two look-ups, one JSON POST each. Subscribers sign in
// with their CPF or CNPJ typed as both user name and password; Drevo answers by the
// CPF/CNPJ alone.
#include <string>
#include <vector>

#include "drevolink.hpp"

namespace aaa::drevolink {

using namespace pybind11::literals;

namespace {

constexpr glue::http::Timeout kTimeout{3.05, 20.0};

// The secret's three parts, split anew for every request; they go into request bodies only.
py::dict decode_secret(py::object self) {
  py::object secret = self.attr("secret");
  if (!py::isinstance<py::str>(secret)) glue::raise_error(PyExc_TypeError, "secret must be text");
  std::vector<std::string> parts = glue::unpack(secret.cast<std::string>(), ':', 3);
  py::dict decoded;
  decoded["user"] = parts[0];
  decoded["password"] = parts[1];
  decoded["token"] = parts[2];
  return decoded;
}

py::object post(py::object self, const char* path, const py::dict& body) {
  py::dict headers;
  headers["Content-Type"] = "application/json";
  headers["Accept"] = "application/json";
  headers["User-Agent"] = "Orvela Engine";
  py::object host = self.attr("host");
  py::object url = host + py::str(path);
  return glue::http::post(url, kTimeout, "headers"_a = headers, "data"_a = glue::json_dumps(body));
}

bool answered_ok(py::handle response) {
  return response.attr("status_code").cast<int>() == 200;
}

// The subscriber's identifier when his first record is active, else false.
py::object validate(py::object self, py::object username, py::object password) {
  if (!username.equal(password)) {
    glue::raise(scope["WrongPasswordExceptionError"], py::str("Invalid password"));
  }
  py::dict secret = decode_secret(self);
  py::dict settings;
  settings["user"] = secret["user"];
  settings["password"] = secret["password"];
  settings["token"] = secret["token"];
  py::dict body;
  body["cpfCnpj"] = username;
  body["settings"] = settings;

  py::object response = post(self, "/GetList", body);
  if (!answered_ok(response)) return py::bool_(false);
  py::object customers = response.attr("json")()["data"];
  if (!py::bool_(customers)) return py::bool_(false);
  py::object first = customers[py::int_(0)];
  if (!py::bool_(first)) return py::bool_(false);
  py::object status = first["status"];
  if (!py::isinstance<py::str>(status) || !status.equal(py::str("Ativo"))) return py::bool_(false);
  return first["id"];
}

// The descriptions of the identifier's plans whose status is the number 2, in answer order.
py::list get_plans(py::object self, py::object id) {
  py::dict secret = decode_secret(self);
  py::dict body;
  body["id"] = id;
  body["user"] = secret["user"];
  body["password"] = secret["password"];
  body["token"] = secret["token"];

  py::list descriptions;
  py::object response = post(self, "/FindById", body);
  if (!answered_ok(response)) return descriptions;
  py::object data = response.attr("json")()["data"];
  if (!py::bool_(data)) return descriptions;
  py::object plans = data["planos"];
  if (!py::bool_(plans)) return descriptions;
  for (py::handle plan : plans) {
    py::object status = plan["status"];
    if (status.equal(py::int_(2))) descriptions.append(plan["descricao"]);
  }
  return descriptions;
}

}  // namespace

void define_drevo_link(py::module_ m) {
  py::object text = glue::builtin("str");
  // The secret stays out of the record's printed form.
  py::object hidden = glue::imported("dataclasses", "field")("repr"_a = false);
  glue::ClassBuilder(m, "DrevoLink")
      .field("host", text)
      .field("secret", text, hidden)
      .def("validate", validate, "username"_a, "password"_a)
      .def("get_plans", get_plans, "id"_a)
      .def("_decode_secret", decode_secret)
      .as_dataclass()
      .finish();
}

}  // namespace aaa::drevolink
