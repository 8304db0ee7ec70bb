// The set-top box channel API: a box is admitted by its MAC address and answered with its
// tokens, its channels by category and their two-hour guide (TunerFeed), and renews its
// session from the answer cached for it (TunerFeedRenew).
#pragma once

#include <utility>

#include "glue/decorate.hpp"
#include "glue/glue.hpp"

namespace aaa::tunerfeed {

namespace py = pybind11;
using namespace pybind11::literals;

inline glue::ModuleScope scope;

// Local wall-clock times as boxes receive them and as the guide window is written.
inline constexpr const char* kTimeFormat = "%Y-%m-%d %H:%M:%S";
// Prefix of the session-cache key of a box's cached answer.
inline constexpr const char* kBoxKeyPrefix = "auth:mac:";

// Member names read and written once per record, interned when the module loads (GIL
// held) and kept for the life of the process: a module is never unloaded.
struct Names {
  PyObject* live;
  PyObject* gid;
  PyObject* chgids;
  PyObject* chgids_fixeds_not_granted;
  PyObject* uid;
  PyObject* name;
  PyObject* number;
  PyObject* rating;
  PyObject* categories;
  PyObject* id;
  PyObject* is_adult;
  PyObject* epg;
  PyObject* parpass;
  PyObject* to_response;
  PyObject* star;           // "*", the group id that grants every channel
  PyObject* guide_request;  // ("channel_id", "start", "end"), the guide request's fields
};
inline Names names;
void intern_names();

// The host's store `Broker.<which>` ("L8" or "GBROKER"), read anew at each use.
inline py::object store(const char* which) {
  return scope["Broker"].attr(which);
}

// `record[key]`, for an interned member name.
inline py::object item(py::handle record, PyObject* key) {
  PyObject* value = PyObject_GetItem(record.ptr(), key);
  if (value == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(value);
}

// `record[key] = value`, for an interned member name.
inline void set_item(py::handle record, PyObject* key, py::handle value) {
  if (PyObject_SetItem(record.ptr(), key, value.ptr()) < 0) throw py::error_already_set();
}

// `element in container`.
inline bool contains(py::handle container, py::handle element) {
  int result = PySequence_Contains(container.ptr(), element.ptr());
  if (result < 0) throw py::error_already_set();
  return result == 1;
}

// `callable(*args)` through vectorcall: no argument tuple is built. For the calls made once
// per record.
template <class... Args>
py::object call(py::handle callable, const Args&... args) {
  PyObject* argv[] = {nullptr, py::handle(args).ptr()...};
  PyObject* result = PyObject_Vectorcall(callable.ptr(), argv + 1,
                                         sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

// `callable(name=arg, ...)` through vectorcall, the names given as a tuple of interned texts
// in the order of `args`.
template <class... Args>
py::object call_with_names(py::handle callable, py::handle names_tuple, const Args&... args) {
  PyObject* argv[] = {nullptr, py::handle(args).ptr()...};
  PyObject* result = PyObject_Vectorcall(callable.ptr(), argv + 1, PY_VECTORCALL_ARGUMENTS_OFFSET,
                                         names_tuple.ptr());
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

// `object.name()`, for an interned method name.
inline py::object call_method(py::handle object, PyObject* name) {
  PyObject* result = PyObject_CallMethodNoArgs(object.ptr(), name);
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

// `list.append(value)`.
inline void append(py::list& list, py::handle value) {
  if (PyList_Append(list.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

// Python's truth test.
inline bool truthy(py::handle value) {
  int result = PyObject_IsTrue(value.ptr());
  if (result < 0) throw py::error_already_set();
  return result == 1;
}

// `isinstance(value, <global class_name>)`.
inline bool is_a(py::handle value, const char* class_name) {
  int result = PyObject_IsInstance(value.ptr(), scope[class_name].ptr());
  if (result < 0) throw py::error_already_set();
  return result == 1;
}

// The current local time as boxes receive it.
py::str local_time_text();

// Module functions, in module order.
py::object build_response(py::object body, py::object status, py::object content_type);
py::object options(py::object self);
// build_response(body, status) with the JSON content type: a bare text, JSON text, or None.
py::object respond(int status, py::object body = py::none());
py::object respond(int status, const char* text);
py::object update_auth_response_with_epg(py::object auth_response);
py::object to_channel(py::handle ch);
py::dict create_categories(py::handle channels);
py::list access_token_channels(py::handle t);
bool is_channel_allowed(py::handle channel, py::handle access_token);

// Admission's and renewal's common steps, from the admission data (`token`, `plain_parpass`,
// `access_token_hashed`, `lifetime`): builds the box answer with channels, categories and
// guide, caches it without `parpass` under "auth:mac:<mac>" for `lifetime` seconds, and
// gives the answer's mapping and its JSON text.
std::pair<py::object, py::str> answer_and_cache(py::handle mac, py::handle data);

void define_build_response(py::module_ m);
void define_tunerfeed(py::module_ m);
void define_tunerfeed_renew(py::module_ m);
void define_update_auth_response_with_epg(py::module_ m);
void define_channels(py::module_ m);
void define_tunerfeed_response(py::module_ m);

}  // namespace aaa::tunerfeed
