// Names made once: attribute, keyword, global and setting names as interned texts.
//
// `"start"_id` is the interned text "start", made the first time that line runs and reused
// by every later call, so a hot path creates no key text and computes no hash per call.
// Pass it wherever pybind11 or the glue takes a name as an object: `obj.attr("start"_id)`,
// `scope["Epg"_id]`, `glue::call_method(obj, "get"_id, key)`.
//
// Lifetime: each name is a strong reference that is never released (it lives until the
// interpreter exits). GIL: the first use of a name must hold the GIL, as every use does.
#pragma once

#include <algorithm>
#include <cstddef>

#include <pybind11/pybind11.h>

namespace glue {

namespace py = pybind11;

namespace detail {

// A string literal as a template argument.
template <std::size_t N>
struct fixed_string {
  char text[N];
  constexpr fixed_string(const char (&literal)[N]) { std::copy_n(literal, N, text); }
};

// A new interned text; throws py::error_already_set when it cannot be made.
PyObject* intern(const char* text);

template <fixed_string Text>
py::handle interned() {
  static PyObject* const name = intern(Text.text);
  return name;
}

}  // namespace detail

namespace literals {

// `"name"_id`: the interned text `name` (borrowed; see above).
template <detail::fixed_string Text>
py::handle operator""_id() {
  return detail::interned<Text>();
}

}  // namespace literals

using namespace literals;

// An interned text made now, for names known only when a module loads (table rows). The
// caller keeps it; it is a new reference.
py::str interned(const char* text);

}  // namespace glue
