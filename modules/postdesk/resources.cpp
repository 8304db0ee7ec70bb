// What the two resources share: the request's headers, the check of its Host, the answers
// and the catch-all's report.
#include "postdesk.hpp"

namespace aaa::postdesk {

namespace {

// Whether `host` is one of the organisation's `public_hosts`, compared case-insensitively
// and otherwise exactly as received (a port stays part of the text). An absent header, an
// unknown organisation or one without the list accepts nothing.
bool is_public_host(py::handle domain, py::handle host) {
  if (!py::isinstance<py::str>(host) || !py::isinstance<py::str>(domain)) return false;
  py::object organisations = scope["Config"].attr("get")("ORGANISATIONS", py::dict());
  py::object organisation = organisations.attr("get")(domain);
  if (organisation.is_none()) return false;
  py::object hosts = organisation.attr("get")("public_hosts");
  if (hosts.is_none()) return false;
  if (!py::isinstance<py::list>(hosts) && !py::isinstance<py::tuple>(hosts)) {
    glue::raise_error(PyExc_TypeError, "setting ORGANISATIONS." +
                                           py::str(domain).cast<std::string>() +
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

void require_public_host(py::handle domain, py::handle host) {
  if (!is_public_host(domain, host)) {
    glue::raise_value_error("the Host header is not a public host of the organisation");
  }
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
