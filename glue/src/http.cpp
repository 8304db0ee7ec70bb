#include "glue/http.hpp"

#include <string>
#include <vector>

#include "glue/call.hpp"
#include "glue/errors.hpp"
#include "glue/names.hpp"
#include "glue/scope.hpp"

namespace glue::http {

namespace {

PyObject* client_module = nullptr;  // taken by import_client, kept
PyObject* client_basic_auth = nullptr;

py::object requests_module() {
  if (PyObject* bound = detail::bound_global("requests"_id)) {
    return py::reinterpret_borrow<py::object>(bound);
  }
  if (client_module != nullptr) return py::reinterpret_borrow<py::object>(client_module);
  return imported_module("requests");
}

// `function(method, url, timeout=(connect, read), **options)` through vectorcall.
py::object call_with_timeout(py::handle function, const char* method, py::handle url,
                             Timeout timeout, const py::dict& options) {
  py::object timeout_pair = py::make_tuple(timeout.connect, timeout.read);
  const std::size_t named = static_cast<std::size_t>(PyDict_Size(options.ptr()));
  std::vector<PyObject*> arguments;
  arguments.reserve(4 + named);
  py::object method_text = py::str(method);
  py::tuple names(named + (options.contains("timeout"_id) ? 0 : 1));
  arguments.push_back(nullptr);  // PY_VECTORCALL_ARGUMENTS_OFFSET
  arguments.push_back(method_text.ptr());
  arguments.push_back(url.ptr());
  std::size_t at = 0;
  for (auto [key, value] : options) {
    // The bound of the call wins over a `timeout` option.
    if (PyUnicode_Check(key.ptr()) && PyUnicode_Compare(key.ptr(), "timeout"_id.ptr()) == 0) {
      continue;
    }
    names[at++] = key;
    arguments.push_back(value.ptr());
  }
  names[at] = "timeout"_id;
  arguments.push_back(timeout_pair.ptr());
  return detail::checked(PyObject_Vectorcall(function.ptr(), arguments.data() + 1,
                                             2 | PY_VECTORCALL_ARGUMENTS_OFFSET, names.ptr()));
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
  py::object function = glue::getattr(requests_module(), "request"_id);
  return call_with_timeout(function, method, url, timeout, options);
}

py::object request_to_origin(const char* method, py::handle url, Timeout timeout,
                             const py::dict& options,
                             std::initializer_list<const char*> origin_headers) {
  py::list names;
  for (const char* name : origin_headers) names.append(name);

  py::object session = glue::call(glue::getattr(requests_module(), "Session"_id));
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
      response = call_with_timeout(session.attr("request"), method, url, timeout, options);
    } catch (...) {
      close();
      throw;
    }
  }
  close();
  return response;
}

void import_client() {
  if (client_module != nullptr) return;
  client_module = py::module_::import("requests").release().ptr();
  client_basic_auth = imported("requests.auth", "HTTPBasicAuth").release().ptr();
}

py::object basic_auth(py::handle user, py::handle password) {
  if (PyObject* bound = detail::bound_global("HTTPBasicAuth"_id)) {
    return glue::call(bound, user, password);
  }
  if (client_basic_auth != nullptr) return glue::call(client_basic_auth, user, password);
  return glue::call(imported("requests.auth", "HTTPBasicAuth"), user, password);
}

namespace {

bool is_line_break(Py_UCS4 c) {
  return c == '\r' || c == '\n';
}

// Whether a character of the text is one that `refused` answers true for.
template <class Refused>
bool holds(PyObject* text, Refused refused) {
  Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  for (Py_ssize_t at = 0; at < length; ++at) {
    if (refused(PyUnicode_READ_CHAR(text, at))) return true;
  }
  return false;
}

// The text's storage kind answers without reading it: one byte per character is Latin-1.
bool beyond_latin1(PyObject* text) {
  return PyUnicode_KIND(text) != PyUnicode_1BYTE_KIND;
}

}  // namespace

void require_header_value(py::handle value, std::string_view what) {
  if (!PyUnicode_Check(value.ptr())) {
    raise_error(PyExc_TypeError, std::string(what) + " must be text");
  }
  // requests' own test: the value is empty, or it begins with no white space (as `\s` of
  // its pattern, Unicode white space) and holds neither CR nor LF.
  PyObject* text = value.ptr();
  bool leading_blank =
      PyUnicode_GET_LENGTH(text) > 0 && Py_UNICODE_ISSPACE(PyUnicode_READ_CHAR(text, 0));
  if (leading_blank || holds(text, is_line_break)) {
    raise_value_error(std::string(what) +
                      " cannot be sent in a header: it begins with white space or holds a "
                      "line break");
  }
  // http.client writes header values in Latin-1.
  if (beyond_latin1(text)) {
    raise_value_error(std::string(what) +
                      " cannot be sent in a header: it holds a character outside Latin-1");
  }
}

void require_basic_auth_value(py::handle value, std::string_view what) {
  if (!PyUnicode_Check(value.ptr())) return;
  if (holds(value.ptr(), is_line_break)) {
    raise_value_error(std::string(what) + " holds a line break");
  }
  if (beyond_latin1(value.ptr())) {
    raise_value_error(std::string(what) + " holds a character outside Latin-1");
  }
}

bool is_timeout(py::handle exception) {
  py::object exceptions = glue::getattr(requests_module(), "exceptions"_id);
  if (py::isinstance(exception, glue::getattr(exceptions, "Timeout"_id))) return true;
  // A read that times out once the headers are in (in the body) reaches the caller as a
  // ConnectionError around urllib3's ReadTimeoutError.
  if (!py::isinstance(exception, glue::getattr(exceptions, "ConnectionError"_id))) return false;
  py::tuple args = exception.attr("args");
  return !args.empty() && py::isinstance(args[0], imported("urllib3.exceptions", "TimeoutError"));
}

}  // namespace glue::http
