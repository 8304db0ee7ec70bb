// The programme-guide reader: a channel's guide entries from the guide store, picked for a
// time window.
#pragma once

#include "glue/glue.hpp"

namespace aaa::almanac {

namespace py = pybind11;
using namespace pybind11::literals;
using namespace glue::literals;

inline glue::ModuleScope scope;

void define_epg(py::module_ m);
void define_epg_repository(py::module_ m);
void define_epg_for_channel_dto(py::module_ m);
void define_almanac(py::module_ m);

// A validator of a whole stored guide (a JSON array) with the field validation of `epg`,
// `stop` read as `end`, or None when `epg` is not the plain record it is made for. Made on
// first use for each class and kept (records.cpp).
py::object guide_validator(py::handle epg);

// The records of `epg` from what that validator answered (records.cpp).
py::object assembled_entries(py::handle epg, py::handle validated);

}  // namespace aaa::almanac
