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
  py::object stored = stored_guide(self, channel_id);
  if (!glue::truthy(stored)) return py::list();
  return entries_of(stored);
}

// The class define_epg_repository made and its own fetch_by_channel_id, kept until the
// interpreter exits.
PyObject* own_repository = nullptr;
PyObject* own_fetch = nullptr;

}  // namespace

py::object stored_guide(py::handle repository, py::handle channel_id) {
  py::object broker = glue::getattr(repository, "broker"_id);
  return glue::call_method(broker, "get"_id, guide_key(channel_id));
}

py::list entries_of(py::handle stored) {
  py::object epg = scope["Epg"_id];
  // Another class bound as Epg reads element by element: its own settings (further members
  // kept, strict types, aliases) would read the stored objects otherwise in one pass.
  if (!is_own_epg(epg)) return read_each(epg, stored);
  std::vector<ScannedEntry> scanned;
  if (scan_guide(stored, scanned)) {
    py::list entries(scanned.size());
    for (std::size_t i = 0; i < scanned.size(); ++i) {
      PyList_SET_ITEM(entries.ptr(), static_cast<Py_ssize_t>(i),
                      scanned_entry(epg, scanned[i]).release().ptr());
    }
    return entries;
  }
  py::object entries = validated_whole(epg, stored);
  if (PyList_CheckExact(entries.ptr())) return py::reinterpret_steal<py::list>(entries.release());
  return read_each(epg, stored);
}

bool is_own_repository(py::handle repository) {
  PyTypeObject* type = Py_TYPE(repository.ptr());
  if (reinterpret_cast<PyObject*>(type) != own_repository ||
      _PyType_Lookup(type, "fetch_by_channel_id"_id.ptr()) != own_fetch) {
    return false;
  }
  PyObject** slot = _PyObject_GetDictPtr(repository.ptr());
  if (slot == nullptr || *slot == nullptr) return true;
  PyObject* own = PyDict_GetItemWithError(*slot, "fetch_by_channel_id"_id.ptr());
  if (own == nullptr && PyErr_Occurred()) throw py::error_already_set();
  return own == nullptr;
}

void define_epg_repository(py::module_ m) {
  py::object cls = glue::ClassBuilder(m, "EpgRepository")
                       .field("broker", scope["StrictRedis"])
                       .def("fetch_by_channel_id", fetch_by_channel_id, "channel_id"_a)
                       .as_dataclass()
                       .finish();
  own_fetch =
      _PyType_Lookup(reinterpret_cast<PyTypeObject*>(cls.ptr()), "fetch_by_channel_id"_id.ptr());
  Py_XINCREF(own_fetch);
  own_repository = cls.release().ptr();
}

}  // namespace aaa::almanac
