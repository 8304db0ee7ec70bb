// The guide entry and the guide query.
#include "almanac.hpp"

namespace aaa::almanac {

namespace {

// Seconds since the Unix epoch, the fraction dropped; a date-time without zone is local time.
py::int_ epoch_seconds(py::handle moment) {
  return py::int_(moment.attr("timestamp")());
}

// The entry as set-top boxes receive it.
py::dict to_response(py::object self, py::args args, py::kwargs kwargs) {
  py::object dump = self.attr("model_dump")(*args, **kwargs);
  py::dict response;
  response["titulo"] = dump["title"];
  response["fecha_ini"] = epoch_seconds(dump["start"]);
  response["fecha_fin"] = epoch_seconds(dump["end"]);
  return response;
}

}  // namespace

// One programme of a channel's guide.
void define_epg(py::module_ m) {
  py::object moment = scope["datetime"].attr("datetime");
  glue::ClassBuilder(m, "Epg", py::make_tuple(scope["BaseModel"]))
      .field("title", glue::builtin("str"))
      .field("start", moment)
      .field("end", moment)
      .methods_after_creation()
      .def("to_response", to_response)
      .finish();
}

// A guide query: a channel and a window of local wall-clock times "%Y-%m-%d %H:%M:%S".
void define_epg_for_channel_dto(py::module_ m) {
  py::object text = glue::builtin("str");
  glue::ClassBuilder(m, "EpgForChannelDTO", py::make_tuple(scope["BaseModel"]))
      .field("channel_id", text)
      .field("start", text)
      .field("end", text)
      .finish();
}

}  // namespace aaa::almanac
