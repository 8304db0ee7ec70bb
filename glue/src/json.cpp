#include "glue/json.hpp"

#include <charconv>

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

// A text as json's ASCII encoder writes it: printable ASCII as it is, but for the quote and
// the backslash; the usual short escapes; everything else as four lower-case hex digits
// after "backslash u", characters past U+FFFF as surrogate pairs.
bool write_text(PyObject* text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto unit = [&](Py_UCS4 u) {
    out += "\\u";
    out += kHex[(u >> 12) & 15];
    out += kHex[(u >> 8) & 15];
    out += kHex[(u >> 4) & 15];
    out += kHex[u & 15];
  };
  const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  const int kind = PyUnicode_KIND(text);
  const void* data = PyUnicode_DATA(text);
  out += '"';
  for (Py_ssize_t i = 0; i < length; ++i) {
    Py_UCS4 c = PyUnicode_READ(kind, data, i);
    if (c >= ' ' && c <= '~' && c != '\\' && c != '"') {
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c >= 0x10000) {
          Py_UCS4 v = c - 0x10000;
          unit(0xD800 | ((v >> 10) & 0x3FF));
          unit(0xDC00 | (v & 0x3FF));
        } else {
          unit(c);
        }
    }
  }
  out += '"';
  return true;
}

bool write_repr(PyObject* value, reprfunc repr, std::string& out) {
  PyObject* text = repr(value);
  if (text == nullptr) throw py::error_already_set();
  py::object held = py::reinterpret_steal<py::object>(text);
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
  if (utf8 == nullptr) throw py::error_already_set();
  out.append(utf8, static_cast<std::size_t>(size));
  return true;
}

bool write_value(PyObject* value, std::string& out, int depth) {
  if (depth > 64) return false;
  if (value == Py_None) return out += "null", true;
  if (value == Py_True) return out += "true", true;
  if (value == Py_False) return out += "false", true;
  if (PyUnicode_CheckExact(value)) return write_text(value, out);
  if (PyLong_CheckExact(value)) {
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow != 0) return write_repr(value, PyLong_Type.tp_repr, out);
    if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
    char digits[24];
    auto written = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, written.ptr);
    return true;
  }
  if (PyFloat_CheckExact(value)) {
    double number = PyFloat_AS_DOUBLE(value);
    if (number != number) return out += "NaN", true;
    if (number == Py_HUGE_VAL) return out += "Infinity", true;
    if (number == -Py_HUGE_VAL) return out += "-Infinity", true;
    return write_repr(value, PyFloat_Type.tp_repr, out);
  }
  if (PyList_CheckExact(value) || PyTuple_CheckExact(value)) {
    py::object held = py::reinterpret_borrow<py::object>(value);
    PyObject* items = PySequence_Fast(value, "");
    if (items == nullptr) throw py::error_already_set();
    py::object sequence = py::reinterpret_steal<py::object>(items);
    out += '[';
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items); ++i) {
      if (i > 0) out += ", ";
      // A list may change while its items are written; each item is held meanwhile.
      py::object item = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(items, i));
      if (!write_value(item.ptr(), out, depth + 1)) return false;
    }
    out += ']';
    return true;
  }
  if (PyDict_CheckExact(value)) {
    py::object held = py::reinterpret_borrow<py::object>(value);
    out += '{';
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* member = nullptr;
    bool first = true;
    while (PyDict_Next(value, &position, &key, &member)) {
      if (!PyUnicode_CheckExact(key)) return false;
      if (!first) out += ", ";
      first = false;
      py::object held_member = py::reinterpret_borrow<py::object>(member);
      write_text(key, out);
      out += ": ";
      if (!write_value(member, out, depth + 1)) return false;
    }
    out += '}';
    return true;
  }
  return false;
}

}  // namespace

bool json_write(py::handle value, std::string& out) {
  const std::size_t size = out.size();
  if (write_value(value.ptr(), out, 0)) return true;
  out.resize(size);
  return false;
}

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
