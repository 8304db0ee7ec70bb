// The Tarvo web-service client: construction, the listing-parameter mapping that the client
// keeps for its whole life, and the one request that every look-up goes through.
#include "tarvo.hpp"

namespace aaa::tarvo {

namespace {

// Bound on connecting and on each read of every request.
constexpr double kTimeoutSeconds = 20;

py::dict default_parametros() {
  py::dict parametros;
  parametros["qtype"] = "";
  parametros["query"] = "";
  parametros["sortname"] = "";
  parametros["oper"] = "=";
  parametros["page"] = "1";
  parametros["rp"] = "10";
  parametros["sortorder"] = "desc";
  return parametros;
}

void require_text(py::handle value, const char* name) {
  if (!py::isinstance<py::str>(value)) {
    glue::raise_error(PyExc_TypeError, std::string(name) + " must be text");
  }
}

void init(py::object self, py::object token, py::object url_base, py::object version) {
  require_text(token, "token");
  require_text(url_base, "url_base");
  require_text(version, "version");
  self.attr("token") = token;
  self.attr("api_url_base") =
      self.attr("trim_url")(url_base) + py::str("webservice/v") + version + py::str("/");
  self.attr("set_auth")();
  py::dict headers;
  headers["Content-Type"] = "application/x-www-form-urlencoded";
  headers["tarvomode"] = "listar";
  headers["Authorization"] = self.attr("auth");
  self.attr("set_headers")(headers);
  self.attr("params") = default_parametros();
}

py::object trim_url(py::object url_base) {
  if (truthy(url_base.attr("endswith")("/"))) return url_base;
  return url_base + py::str("/");
}

void set_auth(py::object self) {
  py::object token = self.attr("token").attr("encode")("utf-8");
  py::object encoded = glue::imported("base64", "b64encode")(token).attr("decode")("ascii");
  self.attr("auth") = py::str("Basic {}").format(encoded);
}

// Every key of `parametros` is written into the one mapping, which keeps its other keys.
void set_parametros(py::object self, py::object parametros) {
  py::object params = self.attr("params");
  params.attr("update")(parametros);
  self.attr("parametros") = params;
}

py::object get_params(py::object self) {
  return self.attr("parametros");
}

py::object get_url(py::object self, py::object resource) {
  py::object base = self.attr("api_url_base");
  return base + resource + py::str("/");
}

void set_headers(py::object self, py::object cabecalho) {
  self.attr("cabecalho_get") = cabecalho;
}

py::object get_headers(py::object self) {
  return self.attr("cabecalho_get");
}

// The form fields of the listing parameters, in their order, each value in its text form:
// requests would leave out a None (a null identifier, and with it the listing's filter) and
// spread a list into repeated fields. Text and bytes go as they are.
py::dict form_of(py::handle parametros) {
  py::dict form;
  for (auto [key, value] : py::dict(py::reinterpret_borrow<py::object>(parametros))) {
    bool as_is = py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value);
    form[key] = as_is ? py::reinterpret_borrow<py::object>(value) : py::str(value);
  }
  return form;
}

// One POST of the listing parameters as a form; the answer is returned unexamined.
py::object conexao_get(py::object self, py::object resource, py::object parametros) {
  return glue::http::post(self.attr("get_url")(resource),
                          glue::http::Timeout::both(kTimeoutSeconds),
                          "data"_a = form_of(parametros), "headers"_a = self.attr("get_headers")());
}

// The decoded answer to the whole merged mapping.
py::object get(py::object self, py::object resource, py::object parametros) {
  self.attr("set_parametros")(parametros);
  py::object response;
  try {
    response = self.attr("conexao_get")(resource, self.attr("get_params")());
  } catch (py::error_already_set& error) {
    if (glue::http::is_timeout(error.value())) {
      glue::log::error("[Tarvo Client] Timeout Error: %s", error.value());
    }
    throw;
  }

  int status = response.attr("status_code").cast<int>();
  if (status == 401) glue::raise(scope["UnhauthorizedResourceAPIError"]);
  if (status == 404) response.attr("raise_for_status")();

  py::object answer = response.attr("json")();
  if (!py::isinstance<py::dict>(answer))
    glue::raise_value_error("Tarvo answer is not a JSON object");
  if (member_or_none(answer, "type").equal(py::str("error"))) {
    glue::raise(scope["UnhauthorizedResourceAPIError"]);
  }
  return answer;
}

py::object get_legacy(py::object self, py::object resource, py::object parametros) {
  self.attr("set_parametros")(parametros);
  return self.attr("conexao_get")(resource, self.attr("get_params")()).attr("text");
}

}  // namespace

void define_web_agent(py::module_ m) {
  glue::ClassBuilder agent(m, "TarvoWebAgent");
  agent.init(init, "token"_a, "url_base"_a, "version"_a = "1")
      .def_static("trim_url", trim_url, "url_base"_a)
      .def("set_auth", set_auth)
      .def("set_parametros", set_parametros, "parametros"_a)
      .def("get_params", get_params)
      .def("get_url", get_url, "resource"_a)
      .def("set_headers", set_headers, "cabecalho"_a)
      .def("get_headers", get_headers)
      .def("conexao_get", conexao_get, "resource"_a, "parametros"_a)
      .def("get", get, "resource"_a, "parametros"_a)
      .def("get_legacy", get_legacy, "resource"_a, "parametros"_a);
  add_user_lookups(agent);
  add_contract_lookups(agent);
  add_product_lookups(agent);
  add_service_lookups(agent);
  agent.finish();
}

}  // namespace aaa::tarvo
