// The guide service: a channel's entries that fall into a window.
#include "almanac.hpp"

namespace aaa::almanac {

namespace {

constexpr const char* kWindowFormat = "%Y-%m-%d %H:%M:%S";

py::object window_bound(py::handle text) {
  return scope["datetime"].attr("datetime").attr("strptime")(text, kWindowFormat);
}

// Entries that begin inside the window (at its start or later, before its end), and entries
// still running at its start. The store is read before the window is parsed.
py::list get_epgs_for_channel(py::object self, py::object input) {
  py::list selected;
  py::object entries =
      self.attr("epg_repository").attr("fetch_by_channel_id")(input.attr("channel_id"));
  py::object window_start = window_bound(input.attr("start"));
  py::object window_end = window_bound(input.attr("end"));

  for (py::handle entry : entries) {
    py::object begins = entry.attr("start");
    py::object ends = entry.attr("end");
    if ((window_start <= begins || (window_start > begins && window_start < ends)) &&
        window_end > begins) {
      selected.append(entry);
    }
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
