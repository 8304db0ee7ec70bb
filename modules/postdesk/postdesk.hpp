// E-mail confirmation and purchase mail: the organisation mailer `Email`, the confirmation
// resource `APIEmailConfirmation` (POST, PATCH, GET) and the purchase resource
// `APIEmailPurchase`.
#pragma once

#include <string>

#include "glue/decorate.hpp"
#include "glue/glue.hpp"

namespace aaa::postdesk {

namespace py = pybind11;
using namespace pybind11::literals;

inline glue::ModuleScope scope;

// Seconds each outgoing HTTP request waits to connect and for each read.
inline constexpr const char* kTimeoutSetting = "POSTDESK_TIMEOUT";
inline constexpr double kDefaultTimeout = 30;

inline glue::http::Timeout http_timeout() {
  return glue::http::Timeout::both(glue::setting_seconds(kTimeoutSetting, kDefaultTimeout));
}

// The storefront's address up to and including the `?` of its query; no default.
std::string storefront_url();

// A header of the request being served, or None when it has none.
py::object request_header(const char* name);

// Refuses a `Host` header that is not one of the organisation's `public_hosts`: the links
// and the manager URL built from it must lead to the organisation's own site. The
// organisation is the `Domain` header's, or DEFAULT_DOMAIN's when the header is absent;
// returns that domain, the one the organisation's mail goes out for.
py::object require_public_host(py::handle domain, py::handle host);

// A resource's answer: ({"status": "<status>"}, status), with "message" after it when given.
py::tuple answer(int status);
py::tuple answer(int status, py::handle message);

// Prints the catch-all's two lines: its label, then the error's text.
void report(const char* label, py::handle error);

// Python's truth of a value.
inline bool truthy(py::handle value) {
  return py::bool_(py::reinterpret_borrow<py::object>(value));
}

// The recipient's (display name, address) as the mailer sends to it; ValueError for any
// text the mailer refuses, so that a caller can refuse it before storing it.
py::tuple mail_recipient(py::handle recipient);

void define_email(py::module_ m);
void define_api_email_confirmation(py::module_ m);
void define_api_email_purchase(py::module_ m);

// The translation library (translations.cpp): the search path, the current locale and the
// subject of one mail in its language.
void add_translations_path();
void set_locale(py::handle language);
py::object subject_in(py::handle language, const char* key);

// PATCH of APIEmailConfirmation (change.cpp).
py::object patch(py::object self, py::object DB);

}  // namespace aaa::postdesk
