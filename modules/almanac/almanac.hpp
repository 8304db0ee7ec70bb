// The programme-guide reader: a channel's guide entries from the guide store, picked for a
// time window.
#pragma once

#include <compare>
#include <string_view>
#include <vector>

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

// A validator of a whole stored guide (a JSON array) with the field validation of `epg`, the
// module's own Epg class, `stop` read as `end`; None when its schema is not the plain record's
// that it is made for. Made on first use and kept (records.cpp).
py::object guide_validator(py::handle epg);

// The records of `epg` from what that validator answered (records.cpp).
py::object assembled_entries(py::handle epg, py::handle validated);

// One record of `epg` as pydantic builds a validated one: `values` as its __dict__, with its
// extra values and the names set (records.cpp).
py::object assembled_entry(py::handle epg, py::handle values, py::handle extra,
                           py::handle fields_set);

// Whether `epg` is this module's own Epg class, whose fields and validation the scanner
// below and the validator above read as its construction does (records.cpp).
bool is_own_epg(py::handle epg);

// A zone-less date and time to the second; compared field by field, as naive datetimes are.
struct Moment {
  int year, month, day, hour, minute, second;
  auto operator<=>(const Moment&) const = default;
};

// One element of a stored guide as the scanner read it. `title` views the stored value's
// own bytes (its JSON content, escapes undecoded when `title_escaped`): valid while the
// stored value lives.
struct ScannedEntry {
  std::string_view title;
  bool title_escaped = false;
  Moment start{}, end{};
};

// Reads a stored guide (bytes or text) of the plain form into `out`; false when it has any
// other form, which pydantic's validated read then reads (scan.cpp).
bool scan_guide(py::handle stored, std::vector<ScannedEntry>& out);

// The own Epg record of a scanned element, as the validated read builds it (scan.cpp).
py::object scanned_entry(py::handle epg, const ScannedEntry& entry);

// The stored value of a channel's guide: `repository.broker.get("guide:<channel id>")`
// (repository.cpp).
py::object stored_guide(py::handle repository, py::handle channel_id);

// The records of a non-empty stored guide, as fetch_by_channel_id answers them: of a class
// other than the own Epg always built element by element (repository.cpp).
py::list entries_of(py::handle stored);

// Whether `repository` is an EpgRepository itself (no subclass) whose fetch_by_channel_id is
// the module's own, neither replaced on the class nor set on the instance (repository.cpp).
bool is_own_repository(py::handle repository);

// A naive datetime's fields (the fraction must be zero), for comparing with scanned moments;
// false for anything else (almanac.cpp).
bool moment_of(py::handle datetime, Moment& moment);

}  // namespace aaa::almanac
