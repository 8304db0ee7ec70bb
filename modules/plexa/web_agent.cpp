// Client of the Plexa API: one GET to admit a subscriber, one to list his contracts.
#include <cctype>
#include <string>
#include <string_view>

#include "plexa.hpp"

namespace aaa::plexa {

using namespace pybind11::literals;

namespace {

// The Plexa system answers without a bound of its own; this one is a setting.
glue::http::Timeout plexa_timeout() {
  return glue::http::Timeout::both(glue::setting_seconds("PLEXA_TIMEOUT", 30));
}

// GET `host` followed by `path` with the client's headers; the answer's JSON. A token that
// cannot be sent is refused first; an error status fails with requests' own error before the
// body is read.
py::object get_json(py::handle self, const char* path, const py::dict& params) {
  glue::http::require_header_value(self.attr("token"), "the Plexa token");
  py::object url = py::str(self.attr("host")) + py::str(path);
  py::object response = glue::http::get(url, plexa_timeout(), "params"_a = params,
                                        "headers"_a = self.attr("headers"));
  response.attr("raise_for_status")();
  return response.attr("json")();
}

// The sign-in sends the password in the query string, as the Plexa system requires, so that
// requests' errors show it: in their text (the URL, as in "... for url: ...") and in their
// request's URL. Such an error is raised again as the same type, with the password's value
// replaced by "***" there; the request that was sent is not touched.

constexpr std::string_view kMask = "***";

// Whether a character can stand in a query value as requests encodes one (quote_plus).
bool in_encoded_value(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '%' || c == '+' || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// `text` with the value of every "password" query field replaced by the mask.
std::string masked(std::string text) {
  for (std::size_t at = 0; (at = text.find("password=", at)) != std::string::npos;) {
    std::size_t value = at + std::string_view("password=").size();
    if (at == 0 || (text[at - 1] != '?' && text[at - 1] != '&')) {
      at = value;
      continue;
    }
    std::size_t end = value;
    while (end < text.size() && in_encoded_value(text[end])) ++end;
    text.replace(value, end - value, kMask);
    at = value + kMask.size();
  }
  return text;
}

bool holds_password(py::handle text) {
  return py::isinstance<py::str>(text) &&
         masked(text.cast<std::string>()) != text.cast<std::string>();
}

// The `url` of a request or an answer, masked in place when it is text.
void mask_url(py::handle owner) {
  py::object url = owner.attr("url");
  if (py::isinstance<py::str>(url)) owner.attr("url") = py::str(masked(url.cast<std::string>()));
}

// A copy of a request with its URL masked; the request itself stays as it was sent.
py::object masked_request(py::handle request) {
  py::object copy = glue::imported("copy", "copy")(request);
  mask_url(copy);
  return copy;
}

// The answer of a failed request, and those of its redirects, name the URLs they came from.
void mask_response(py::handle response) {
  auto mask_one = [](py::handle answer) {
    mask_url(answer);
    py::object request = answer.attr("request");
    if (!request.is_none()) answer.attr("request") = masked_request(request);
  };
  mask_one(response);
  for (py::handle earlier : response.attr("history")) mask_one(earlier);
}

// When a requests error shows the password, raises it again as the same type without it.
void raise_without_password(py::handle error) {
  py::object request = error.attr("request");
  py::object response = error.attr("response");
  std::string text = py::str(error);
  bool shown = masked(text) != text ||
               (!request.is_none() && holds_password(request.attr("url"))) ||
               (!response.is_none() && holds_password(response.attr("url")));
  if (!shown) return;
  if (!response.is_none()) mask_response(response);
  if (!request.is_none()) request = masked_request(request);
  glue::raise_object(py::type::handle_of(error)(py::str(masked(text)), "request"_a = request,
                                                "response"_a = response));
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
  py::object answer;
  try {
    answer = get_json(self, "/authentication", params);
  } catch (py::error_already_set& error) {
    if (error.matches(glue::imported("requests.exceptions", "RequestException"))) {
      raise_without_password(error.value());
    }
    throw;
  }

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

  py::list contracts = glue::as_list(answer["contracts"], "Plexa contracts");
  if (!any_authorized(contracts)) glue::raise(scope["UserIsBlockException"]);
  for (py::handle contract : contracts) {
    if (!py::bool_(contract["authorized"])) continue;
    for (py::handle service : glue::as_list(contract["services"], "Plexa services")) {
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
