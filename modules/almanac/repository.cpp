// A channel's stored guide: the JSON array under "guide:<channel id>" in the guide store.
#include "almanac.hpp"

namespace aaa::almanac {

namespace {

py::list fetch_by_channel_id(py::object self, py::object channel_id) {
  std::string key = "guide:" + py::str(channel_id).cast<std::string>();
  py::object stored = self.attr("broker").attr("get")(key);
  py::list entries;
  if (!py::bool_(stored)) return entries;

  py::object Epg = scope["Epg"];
  for (py::handle element : scope["json"].attr("loads")(stored)) {
    py::object start = element["start"];
    py::object stop = element["stop"];
    py::object title = element["title"];
    entries.append(Epg("start"_a = start, "end"_a = stop, "title"_a = title));
  }
  return entries;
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
