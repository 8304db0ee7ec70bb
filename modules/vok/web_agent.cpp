// Client of the Vok API: the subscriber's portal record and his contracts, each one GET
// signed in as the API user "api" with the ISP's token.
#include "vok.hpp"

#include <string>

namespace aaa::vok {

using namespace pybind11::literals;

namespace {

constexpr const char* kPortalRecordPath = "/main.php/api/vok-manager/CDA/fetch";
constexpr const char* kContractsPath = "/main.php/api/vok-manager/Contrato/fetch";

// GET `host` followed by `path` for one customer key; the answer's JSON. A token that cannot
// be sent is refused first; any status but 200 fails before the body is read.
py::object fetch(py::handle self, const char* path, py::handle cpf_cnpj) {
  py::object token = self.attr("token");
  glue::http::require_basic_auth_value(token, "the Vok token");
  py::object url = py::str(self.attr("host")) + py::str(path);
  py::dict params;
  params["CpfCnpj"] = cpf_cnpj;
  py::dict headers;
  headers["User-Agent"] = "Integration/0.x";
  // The Vok system answers without a bound of its own; this one is a setting.
  auto timeout = glue::http::Timeout::both(glue::setting_seconds("VOK_TIMEOUT", 30));
  py::object response = glue::http::get(url, timeout, "params"_a = params, "headers"_a = headers,
                                        "auth"_a = glue::http::basic_auth(py::str("api"), token));

  int status = response.attr("status_code").cast<int>();
  if (status != 200) {
    glue::raise_error(PyExc_Exception,
                      "Request failed with status code: " + std::to_string(status));
  }
  return response.attr("json")();
}

// The user name as Vok keeps its customer key: unmasked, and masked again as a CPF (11
// characters) or a CNPJ (14); any other length stays unmasked.
py::object customer_key(py::handle username) {
  py::object utils = scope["utils"];
  py::object key = utils.attr("unmask_cpf_cnpj")(username);
  std::size_t length = py::len(key);
  if (length == 11) return utils.attr("transform_to_cpf")(key);
  if (length == 14) return utils.attr("transform_to_cnpj")(key);
  return key;
}

// Exact equality of two texts, in a time that does not depend on where they differ. A value
// that is not a text never matches.
bool same_password(py::handle stored, py::handle typed) {
  if (!py::isinstance<py::str>(stored) || !py::isinstance<py::str>(typed)) return false;
  // surrogatepass encodes every text, and distinct texts to distinct bytes.
  auto bytes = [](py::handle text) { return text.attr("encode")("utf-8", "surrogatepass"); };
  return py::bool_(glue::imported("hmac", "compare_digest")(bytes(stored), bytes(typed)));
}

// Active: a status from 200 to 299, the status taken as a whole number as int() takes it.
bool is_active(py::handle contract) {
  py::object status = glue::builtin("int")(contract["IdStatus"]);
  return status > py::int_(199) && status < py::int_(300);
}

void init(py::object self, py::object host, py::object token) {
  self.attr("host") = host;
  self.attr("token") = token;
}

py::object validate(py::object self, py::object username, py::object password) {
  py::object answer = fetch(self, kPortalRecordPath, customer_key(username));
  py::object records = answer["result"];
  if (!py::bool_(records)) glue::raise(scope["UserNotFoundError"]);

  // Only the first portal record counts.
  py::object stored = records[py::int_(0)]["SenhaCDA"];
  if (!same_password(stored, password)) glue::raise(scope["WrongPasswordExceptionError"]);
  return py::bool_(true);
}

py::object get_packages(py::object self, py::object username) {
  py::object answer = fetch(self, kContractsPath, username);
  py::object contracts = answer["result"];
  if (!py::isinstance<py::list>(contracts)) {
    glue::raise_error(PyExc_Exception, "the contracts answer's result is not a list");
  }

  py::object first_active = py::none();
  for (py::handle contract : contracts) {
    if (is_active(contract)) {
      first_active = py::reinterpret_borrow<py::object>(contract);
      break;
    }
  }
  if (first_active.is_none()) glue::raise(scope["UserIsBlockException"]);

  // Each value once, in the order of its first entry; empty entries are skipped.
  py::dict values;
  py::list items = glue::as_list(first_active["Parametro"]["Item"], "the contract's Item");
  for (py::handle item : items) {
    auto entry = py::reinterpret_borrow<py::object>(item);
    if (!py::bool_(entry)) continue;
    py::object value = entry["Valor"];
    values[value] = py::none();
  }
  return py::list(values);
}

}  // namespace

void define_vok_web_agent(py::module_ m) {
  glue::ClassBuilder(m, "VokWebAgent")
      .init(init, "host"_a, "token"_a)
      .def("validate", validate, "username"_a, "password"_a)
      .def("get_packages", get_packages, "username"_a)
      .finish();
}

}  // namespace aaa::vok
