// Settings of the host, read through its one accessor `Config.get(name, default)` of
// vantix.qel.aaa.config at the moment of use: modules never read settings while they load
// and never read the environment.
//
// A fixed value that the system makes a setting is read with its fixed value as the
// fallback, so an installation that sets nothing behaves as documented.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

namespace glue {

namespace py = pybind11;

// The setting `name`, or `fallback` when it is not set.
py::object setting(const char* name, py::handle fallback);

// The setting as text; TypeError when it is set to something that is not text.
std::string setting_text(const char* name, const std::string& fallback);

// The setting as a positive number of seconds; ValueError when it is not one.
double setting_seconds(const char* name, double fallback);

}  // namespace glue
