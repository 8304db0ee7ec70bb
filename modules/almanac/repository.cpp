// A channel's stored guide: the JSON array under "guide:<channel id>" in the guide store.
#include "almanac.hpp"

namespace aaa::almanac {

namespace {

// The key of a channel's guide: "guide:" and the identifier's text form.
py::object guide_key(py::handle channel_id) {
  py::str text = py::str(channel_id);
  return glue::detail::checked(PyUnicode_Concat("guide:"_id.ptr(), text.ptr()));
}

// One pass over the stored text: pydantic's JSON validation of the whole list into `Epg`
// records, `stop` read as `end`. None when the stored value does not validate this way
// (then the element-by-element read below runs and raises its own error).
py::object validated_whole(py::handle epg, py::handle stored) {
  py::object validator = guide_validator(epg);
  if (validator.is_none()) return py::none();
  py::object validated;
  try {
    validated = glue::call_method(validator, "validate_json"_id, stored);
  } catch (py::error_already_set& error) {
    if (!error.matches(PyExc_Exception)) throw;
    return py::none();
  }
  if (!PyList_CheckExact(validated.ptr())) return py::none();
  return assembled_entries(epg, validated);
}

// Element by element: decode, then build each entry from `start`, `stop` and `title`, read in
// this order.
py::list read_each(py::handle epg, py::handle stored) {
  py::list entries;
  py::object decoded = glue::call_method(scope["json"_id], "loads"_id, stored);
  for (py::handle element : decoded) {
    py::object start = element["start"_id];
    py::object stop = element["stop"_id];
    py::object title = element["title"_id];
    entries.append(glue::call(epg, glue::kw<"start", "end", "title">, start, stop, title));
  }
  return entries;
}

py::list fetch_by_channel_id(py::object self, py::object channel_id) {
  py::object broker = glue::getattr(self, "broker"_id);
  py::object stored = glue::call_method(broker, "get"_id, guide_key(channel_id));
  if (!glue::truthy(stored)) return py::list();

  py::object epg = scope["Epg"_id];
  py::object entries = validated_whole(epg, stored);
  if (PyList_CheckExact(entries.ptr())) return py::reinterpret_steal<py::list>(entries.release());
  return read_each(epg, stored);
}

}  // namespace

void define_epg_repository(py::module_ m) {
  glue::ClassBuilder(m, "EpgRepository")
      .field("broker", scope["StrictRedis"])
      .def("fetch_by_channel_id", fetch_by_channel_id, "channel_id"_a)
      .as_dataclass()
      .finish();
}

}  // namespace aaa::almanac
