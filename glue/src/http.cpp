#include "glue/http.hpp"

#include <string>

#include "glue/errors.hpp"
#include "glue/scope.hpp"

namespace glue::http {

namespace {

py::dict with_timeout(const py::dict& options, Timeout timeout) {
  py::dict arguments = options.attr("copy")();
  arguments["timeout"] = py::make_tuple(timeout.connect, timeout.read);
  return arguments;
}

// Sets an attribute for the life of the guard, then removes it (breaking the cycle that
// a bound method stored on its own instance would make).
class TemporaryAttribute {
 public:
  TemporaryAttribute(py::handle owner, const char* name, py::handle value)
      : owner_(owner), name_(name) {
    py::setattr(owner_, name_, value);
  }
  ~TemporaryAttribute() {
    if (PyObject_DelAttrString(owner_.ptr(), name_) != 0) PyErr_Clear();
  }
  TemporaryAttribute(const TemporaryAttribute&) = delete;
  TemporaryAttribute& operator=(const TemporaryAttribute&) = delete;

 private:
  py::handle owner_;
  const char* name_;
};

}  // namespace

py::object request(const char* method, py::handle url, Timeout timeout, const py::dict& options) {
  return imported("requests", "request")(method, url, **with_timeout(options, timeout));
}

py::object request_to_origin(const char* method, py::handle url, Timeout timeout,
                             const py::dict& options,
                             std::initializer_list<const char*> origin_headers) {
  py::list names;
  for (const char* name : origin_headers) names.append(name);

  py::object session = imported("requests", "Session")();
  py::object close = session.attr("close");
  py::object default_rebuild = session.attr("rebuild_auth");
  py::object should_strip = session.attr("should_strip_auth");
  // requests calls rebuild_auth on every redirect with the next request and the answer
  // that redirected; it already drops Authorization when the host changes.
  py::cpp_function rebuild(
      [default_rebuild, should_strip, names](py::object next, py::object response) {
        default_rebuild(next, response);
        if (py::bool_(should_strip(response.attr("request").attr("url"), next.attr("url")))) {
          for (py::handle name : names) next.attr("headers").attr("pop")(name, py::none());
        }
      });

  py::object response;
  {
    TemporaryAttribute override_rebuild(session, "rebuild_auth", rebuild);
    try {
      response = session.attr("request")(method, url, **with_timeout(options, timeout));
    } catch (...) {
      close();
      throw;
    }
  }
  close();
  return response;
}

py::object basic_auth(py::handle user, py::handle password) {
  return imported("requests.auth", "HTTPBasicAuth")(user, password);
}

void require_header_value(py::handle value, std::string_view what) {
  if (!PyUnicode_Check(value.ptr())) {
    raise_error(PyExc_TypeError, std::string(what) + " must be text");
  }
  // requests' own test: the value is empty, or it begins with no white space (as `\s` of
  // its pattern, Unicode white space) and holds neither CR nor LF.
  PyObject* text = value.ptr();
  Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  bool usable = length == 0 || !Py_UNICODE_ISSPACE(PyUnicode_READ_CHAR(text, 0));
  for (Py_ssize_t at = 0; usable && at < length; ++at) {
    Py_UCS4 c = PyUnicode_READ_CHAR(text, at);
    usable = c != '\r' && c != '\n';
  }
  if (!usable) {
    raise_value_error(std::string(what) +
                      " cannot be sent in a header: it begins with white space or holds a "
                      "line break");
  }
}

bool is_timeout(py::handle exception) {
  if (py::isinstance(exception, imported("requests.exceptions", "Timeout"))) return true;
  // A read that times out once the headers are in (in the body) reaches the caller as a
  // ConnectionError around urllib3's ReadTimeoutError.
  if (!py::isinstance(exception, imported("requests.exceptions", "ConnectionError"))) return false;
  py::tuple args = exception.attr("args");
  return !args.empty() && py::isinstance(args[0], imported("urllib3.exceptions", "TimeoutError"));
}

}  // namespace glue::http
