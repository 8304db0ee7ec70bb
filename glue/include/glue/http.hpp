// Outgoing HTTP through the `requests` library.
//
// Every request states its bound on the wait: `Timeout` is a required argument. Certificate
// checks stay on: nothing here passes `verify`, so requests verifies against its trust
// store (certifi, or the bundle that REQUESTS_CA_BUNDLE names). Redirects are followed as
// requests follows them. The response is the requests.Response object; its errors
// (time-outs, connection failures, error statuses from raise_for_status) are requests' own
// and propagate unchanged.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

namespace glue::http {

namespace py = pybind11;
using namespace pybind11::literals;

// Seconds to wait for the connection and for each read of the answer.
struct Timeout {
  double connect;
  double read;

  // The same bound for both.
  static Timeout both(double seconds) { return {seconds, seconds}; }
};

// One request: `requests.request(method, url, timeout=(connect, read), **options)`.
// `options` holds the other keyword arguments of requests: headers, data, json, params,
// auth, allow_redirects.
py::object request(const char* method, py::handle url, Timeout timeout,
                   const py::dict& options = py::dict());

// Like `request`, but the headers named in `origin_headers` go to the origin of `url` only:
// when a redirect leads to another host, they are dropped from that request and from every
// later one, as requests drops the Authorization header.
py::object request_to_origin(const char* method, py::handle url, Timeout timeout,
                             const py::dict& options,
                             std::initializer_list<const char*> origin_headers);

template <class... Options>
py::object get(py::handle url, Timeout timeout, Options&&... options) {
  return request("GET", url, timeout, py::dict(std::forward<Options>(options)...));
}

template <class... Options>
py::object post(py::handle url, Timeout timeout, Options&&... options) {
  return request("POST", url, timeout, py::dict(std::forward<Options>(options)...));
}

template <class... Options>
py::object put(py::handle url, Timeout timeout, Options&&... options) {
  return request("PUT", url, timeout, py::dict(std::forward<Options>(options)...));
}

// The HTTP client the requests go through: the module's global `requests` when it binds one
// (a module whose imports include the HTTP client binds it when it loads, with
// `glue::import_module(m, "requests")`); otherwise the one `import_client` took. Read at
// each call, so `requests.request` patched by a test or the host is what is called.
//
// `import_client()`: for a module whose own names do not include the HTTP client, imports
// requests and requests.auth when the module loads (call it from the init function) and
// keeps them in the glue, so that no call ever imports. Lifetime: kept until the
// interpreter exits.
void import_client();

// HTTP Basic authentication (RFC 7617) for the `auth` option: the module's global
// `HTTPBasicAuth` when it binds one, else requests.auth.HTTPBasicAuth.
py::object basic_auth(py::handle user, py::handle password);

// Refuses a header value that the HTTP client would refuse with the whole value in its
// error: TypeError "<what> must be text" for a value that is not a str; ValueError "<what>
// cannot be sent in a header: it begins with white space or holds a line break" for one that
// begins with white space or holds CR or LF, and "<what> cannot be sent in a header: it holds
// a character outside Latin-1". No text shows the value and no error is chained, so a
// credential can be checked with it before the request.
void require_header_value(py::handle value, std::string_view what);

// Refuses a text that goes as a user name or password of `basic_auth`: ValueError "<what>
// holds a line break" for CR or LF, which RFC 7617 allows in neither; "<what> holds a
// character outside Latin-1" for what requests cannot encode (its error would hold the whole
// text). A value that is not a str is left to requests. As above, the error shows
// nothing of the value.
void require_basic_auth_value(py::handle value, std::string_view what);

// True when `exception` is a time-out of requests: connecting, waiting for the answer, or
// reading its body.
bool is_timeout(py::handle exception);

}  // namespace glue::http
