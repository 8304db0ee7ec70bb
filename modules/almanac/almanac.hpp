// The programme-guide reader: a channel's guide entries from the guide store, picked for a
// time window.
#pragma once

#include "glue/glue.hpp"

namespace aaa::almanac {

namespace py = pybind11;
using namespace pybind11::literals;

inline glue::ModuleScope scope;

void define_epg(py::module_ m);
void define_epg_repository(py::module_ m);
void define_epg_for_channel_dto(py::module_ m);
void define_almanac(py::module_ m);

}  // namespace aaa::almanac
