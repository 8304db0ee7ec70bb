#include "glue/json.hpp"

#include "glue/call.hpp"
#include "glue/names.hpp"
#include "glue/scope.hpp"

namespace glue {

namespace {

// The json module's `loads` and its default decoder's scanner, read once (the first call
// holds the GIL) and kept until the interpreter exits.
struct Decoder {
  PyObject* loads = nullptr;
  PyObject* scan_once = nullptr;
};

const Decoder& decoder() {
  static const Decoder made = [] {
    Decoder d;
    py::object json = imported_module("json");
    d.loads = py::object(json.attr("loads")).release().ptr();
    py::object scanner = json.attr("_default_decoder").attr("scan_once");
    // Only the C scanner reads as fast as promised; the pure-Python one is left to loads.
    py::object scanner_module = py::type::handle_of(scanner).attr("__module__");
    if (scanner_module.equal(py::str("_json"))) {
      d.scan_once = scanner.release().ptr();
    }
    return d;
  }();
  return made;
}

bool space(Py_UCS4 c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The text that json.loads decodes `value` into, or null when the fast way does not apply:
// texts as they are; bytes that open with "{" or "[" as UTF-8 with surrogatepass (what
// json.detect_encoding gives for them).
py::object text_of(py::handle value) {
  if (PyUnicode_CheckExact(value.ptr())) {
    return py::reinterpret_borrow<py::object>(value);
  }
  if (!PyBytes_CheckExact(value.ptr())) return py::object();
  const char* data = PyBytes_AS_STRING(value.ptr());
  Py_ssize_t size = PyBytes_GET_SIZE(value.ptr());
  if (size < 2 || (data[0] != '{' && data[0] != '[') || data[1] == '\0') return py::object();
  PyObject* text = PyUnicode_DecodeUTF8(data, size, "surrogatepass");
  if (text == nullptr) {
    PyErr_Clear();  // json.loads raises its own error
    return py::object();
  }
  return py::reinterpret_steal<py::object>(text);
}

}  // namespace

py::object json_loads(py::handle loads, py::handle value) {
  const Decoder& d = decoder();
  if (loads.ptr() == d.loads && d.scan_once != nullptr) {
    py::object text = text_of(value);
    if (text && PyUnicode_GET_LENGTH(text.ptr()) > 0) {
      Py_UCS4 first = PyUnicode_READ_CHAR(text.ptr(), 0);
      if (first == '{' || first == '[') {
        PyObject* read = PyObject_CallFunction(d.scan_once, "On", text.ptr(), Py_ssize_t{0});
        if (read != nullptr && PyTuple_CheckExact(read) && PyTuple_GET_SIZE(read) == 2) {
          py::object pair = py::reinterpret_steal<py::object>(read);
          Py_ssize_t end = PyLong_AsSsize_t(PyTuple_GET_ITEM(read, 1));
          Py_ssize_t length = PyUnicode_GET_LENGTH(text.ptr());
          if (end < 0 && PyErr_Occurred()) PyErr_Clear();
          while (end >= 0 && end < length && space(PyUnicode_READ_CHAR(text.ptr(), end))) ++end;
          if (end == length) return py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(read, 0));
        } else if (read == nullptr) {
          PyErr_Clear();  // json.loads raises its own error
        } else {
          Py_DECREF(read);
        }
      }
    }
  }
  return call(loads, value);
}

}  // namespace glue
