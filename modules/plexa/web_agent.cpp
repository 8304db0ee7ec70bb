// Client of the Plexa API: one GET to admit a subscriber, one to list his contracts.
#include "plexa.hpp"

namespace aaa::plexa {

using namespace pybind11::literals;

namespace {

// The Plexa system answers without a bound of its own; this one is a setting.
glue::http::Timeout plexa_timeout() {
  return glue::http::Timeout::both(glue::setting_seconds("PLEXA_TIMEOUT", 30));
}

// GET `host` followed by `path` with the client's headers; the answer's JSON. An error
// status fails with requests' own error before the body is read.
py::object get_json(py::handle self, const char* path, const py::dict& params) {
  py::object url = py::str(self.attr("host")) + py::str(path);
  py::object response = glue::http::get(url, plexa_timeout(), "params"_a = params,
                                        "headers"_a = self.attr("headers"));
  response.attr("raise_for_status")();
  return response.attr("json")();
}

void init(py::object self, py::object host, py::object token) {
  self.attr("host") = host;
  self.attr("token") = token;
  py::dict headers;
  headers["Authorization"] = token;
  headers["Content-Type"] = "application/json";
  self.attr("headers") = headers;
  self.attr("packages") = py::list();
}

py::object validate(py::object self, py::object username, py::object password) {
  py::dict params;
  params["username"] = username;
  params["password"] = password;
  py::object answer = get_json(self, "/authentication", params);

  // An error report fails the sign-in even when it also grants access.
  if (answer.contains("error")) {
    py::object details = answer["error"]["details"];
    glue::raise(PyExc_Exception, details);
  }
  if (!py::bool_(answer["access"])) return py::bool_(false);

  py::object subscriber_id = answer["subscriberId"];
  self.attr("subscriberId") = subscriber_id;
  return subscriber_id;
}

bool any_authorized(py::handle contracts) {
  for (py::handle contract : contracts) {
    if (py::bool_(contract["authorized"])) return true;
  }
  return false;
}

py::object get_plans(py::object self, py::object subscriber_id) {
  // Every call starts its own list, so that no code of an earlier answer is handed on.
  py::list packages;
  self.attr("packages") = packages;

  py::dict params;
  params["subscriber_id"] = py::str(subscriber_id);
  py::object answer = get_json(self, "/infocontracts", params);
  if (!py::bool_(answer["access"])) return packages;

  py::object contracts = answer["contracts"];
  if (!any_authorized(contracts)) glue::raise(scope["UserIsBlockException"]);
  for (py::handle contract : contracts) {
    if (!py::bool_(contract["authorized"])) continue;
    for (py::handle service : contract["services"]) {
      packages.append(service["integrationCode"]);
    }
  }
  return packages;
}

}  // namespace

void define_plexa_web_agent(py::module_ m) {
  glue::ClassBuilder(m, "PlexaWebAgent")
      .init(init, "host"_a, "token"_a)
      .def("validate", validate, "username"_a, "password"_a)
      .def("get_plans", get_plans, "subscriberId"_a)
      .finish();
}

}  // namespace aaa::plexa
