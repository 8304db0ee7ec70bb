// What the two resources share: the request's headers, the check of its Host, the answers
// and the catch-all's report.
#include "postdesk.hpp"

namespace aaa::postdesk {

namespace {

// The organisation whose public hosts a request may name: its `Domain` header, else the
// default organisation, as the box API and the sign-in take it.
py::object organisation_domain(py::handle domain) {
  if (!domain.is_none()) return py::reinterpret_borrow<py::object>(domain);
  return scope["Config"].attr("default_domain")();
}

// The key of the organisation's table in ORGANISATIONS, compared as the mailer chooses its
// record: the key equal to the domain, else the first key in table order that equals it in
// Unicode lower case (whole texts). None when no key matches.
py::object organisation_key(py::handle organisations, py::handle domain) {
  if (!py::isinstance<py::str>(domain)) return py::none();
  if (truthy(organisations.attr("__contains__")(domain))) {
    return py::reinterpret_borrow<py::object>(domain);
  }
  py::object wanted = domain.attr("lower")();
  for (py::handle key : organisations) {
    if (py::isinstance<py::str>(key) && wanted.equal(key.attr("lower")())) {
      return py::reinterpret_borrow<py::object>(key);
    }
  }
  return py::none();
}

// Whether `host` is one of the organisation's `public_hosts`, compared case-insensitively
// and otherwise exactly as received (a port stays part of the text). An absent header or an
// organisation without the list accepts nothing.
bool is_public_host(py::handle key, py::handle organisation, py::handle host) {
  if (!py::isinstance<py::str>(host)) return false;
  py::object hosts = organisation.attr("get")("public_hosts");
  if (hosts.is_none()) return false;
  if (!py::isinstance<py::list>(hosts) && !py::isinstance<py::tuple>(hosts)) {
    glue::raise_error(PyExc_TypeError, "setting ORGANISATIONS." + py::str(key).cast<std::string>() +
                                           ".public_hosts must be a list of texts");
  }
  py::object wanted = host.attr("lower")();
  for (py::handle public_host : hosts) {
    if (py::isinstance<py::str>(public_host) && wanted.equal(public_host.attr("lower")())) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string storefront_url() {
  py::object url = glue::setting("STOREFRONT_URL", py::none());
  if (url.is_none()) glue::raise_value_error("setting STOREFRONT_URL is not set");
  return glue::as_text(url, "setting STOREFRONT_URL");
}

py::object request_header(const char* name) {
  return scope["request"].attr("headers").attr("get")(name);
}

py::object require_public_host(py::handle domain, py::handle host) {
  py::object organisations = scope["Config"].attr("get")("ORGANISATIONS", py::dict());
  py::object chosen = organisation_domain(domain);
  py::object key = organisation_key(organisations, chosen);
  if (key.is_none()) glue::raise_value_error("no organisation is configured for the domain");
  if (!is_public_host(key, organisations[key], host)) {
    glue::raise_value_error("the Host header is not a public host of the organisation");
  }
  return chosen;
}

py::tuple answer(int status) {
  py::dict body;
  body["status"] = py::str(std::to_string(status));
  return py::make_tuple(body, status);
}

py::tuple answer(int status, py::handle message) {
  py::dict body;
  body["status"] = py::str(std::to_string(status));
  body["message"] = message;
  return py::make_tuple(body, status);
}

void report(const char* label, py::handle error) {
  glue::print(label);
  glue::print(glue::text_of(error));
}

}  // namespace aaa::postdesk
