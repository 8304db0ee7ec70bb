// Guide attachment: every channel entry of a box answer gets its guide entries for the next
// two hours, read through the guide service once per entry.
#include "tunerfeed.hpp"

namespace aaa::tunerfeed {

py::str local_time_text() {
  return scope["datetime"].attr("now")().attr("strftime")(kTimeFormat);
}

// Adds `epg` to every channel entry under auth_response["categories"], in place, and gives
// the same mapping back. The window is the local clock read twice: now, and now plus two
// hours (zone-less wall-clock times). Nothing is caught.
py::object update_auth_response_with_epg(py::object auth_response) {
  py::object almanac = scope["Almanac"](scope["EpgRepository"](store("GBROKER")));
  py::str start = local_time_text();
  py::object later = scope["datetime"].attr("now")() + scope["timedelta"]("hours"_a = 2);
  py::str end = later.attr("strftime")(kTimeFormat);

  py::object request = scope["EpgForChannelDTO"];
  py::object epgs_for_channel = almanac.attr("get_epgs_for_channel");
  py::object categories = auth_response["categories"];
  for (py::handle entries : categories.attr("values")()) {
    for (py::handle entry : entries) {
      py::object query =
          call_with_names(request, names.guide_request, item(entry, names.id), start, end);
      py::list guide;
      for (py::handle epg : call(epgs_for_channel, query)) {
        append(guide, call_method(epg, names.to_response));
      }
      set_item(entry, names.epg, guide);
    }
  }
  return auth_response;
}

void define_update_auth_response_with_epg(py::module_ m) {
  glue::def_function(m, "update_auth_response_with_epg", update_auth_response_with_epg,
                     "auth_response"_a);
}

}  // namespace aaa::tunerfeed
