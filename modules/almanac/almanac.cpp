// The guide service: a channel's entries that fall into a window.
#include "almanac.hpp"

#include <datetime.h>

#include <string_view>

namespace aaa::almanac {

namespace {

constexpr const char* kWindowFormat = "%Y-%m-%d %H:%M:%S";

int digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// "YYYY-MM-DD HH:MM:SS" with ASCII digits naming a date and time that exist, as a naive
// datetime; null for any other text (strptime then decides, and words the error).
PyObject* canonical_bound(py::handle text) {
  if (!PyUnicode_CheckExact(text.ptr())) return nullptr;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  std::string_view s(data, static_cast<std::size_t>(size));
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' ||
      s[16] != ':') {
    return nullptr;
  }
  int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  int hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59) {
    return nullptr;
  }
  if (day > kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0)) return nullptr;
  return PyDateTime_FromDateAndTime(year, month, day, hour, minute, second, 0);
}

// `datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")` of the module's `datetime`.
py::object window_bound(py::handle text) {
  py::object datetime_class = glue::getattr(scope["datetime"_id], "datetime"_id);
  if (PyDateTimeAPI == nullptr) PyDateTime_IMPORT;
  if (PyDateTimeAPI == nullptr) throw py::error_already_set();
  if (datetime_class.ptr() == reinterpret_cast<PyObject*>(PyDateTimeAPI->DateTimeType)) {
    if (PyObject* bound = canonical_bound(text)) return py::reinterpret_steal<py::object>(bound);
    if (PyErr_Occurred()) throw py::error_already_set();
  }
  return glue::call_method(datetime_class, "strptime"_id, text, kWindowFormat);
}

bool compare(py::handle left, py::handle right, int op) {
  int outcome = PyObject_RichCompareBool(left.ptr(), right.ptr(), op);
  if (outcome < 0) throw py::error_already_set();
  return outcome == 1;
}

// Entries that begin inside the window (at its start or later, before its end), and entries
// still running at its start. The store is read before the window is parsed.
py::list get_epgs_for_channel(py::object self, py::object input) {
  py::list selected;
  py::object repository = glue::getattr(self, "epg_repository"_id);
  py::object entries = glue::call_method(repository, "fetch_by_channel_id"_id,
                                         glue::getattr(input, "channel_id"_id));
  py::object window_start = window_bound(glue::getattr(input, "start"_id));
  py::object window_end = window_bound(glue::getattr(input, "end"_id));

  for (py::handle entry : entries) {
    py::object begins = glue::instance_value(entry, "start"_id);
    bool bracket = compare(window_start, begins, Py_LE) ||
                   compare(window_start, glue::instance_value(entry, "end"_id), Py_LT);
    if (bracket && compare(window_end, begins, Py_GT)) selected.append(entry);
  }
  return selected;
}

}  // namespace

void define_almanac(py::module_ m) {
  glue::ClassBuilder(m, "Almanac")
      .field("epg_repository", scope["EpgRepository"])
      .def("get_epgs_for_channel", get_epgs_for_channel, "input"_a)
      .as_dataclass()
      .finish();
}

}  // namespace aaa::almanac
