// The translation library's process-wide state: its search path, which holds the module's
// `translations` directory once, and its current locale, which a send sets just before it
// looks up its subject.
#include <mutex>

#include "postdesk.hpp"

namespace aaa::postdesk {

namespace {

// Guards the search path and the locale: one send's locale and subject look-up never
// interleave with another's, and two constructions never both append the directory.
std::mutex translation_state;

// The directory "translations" beside this module's file, from its absolute location now.
py::object translations_directory() {
  py::object path = scope["os"].attr("path");
  py::object file = path.attr("abspath")(scope.module().attr("__file__"));
  return path.attr("join")(path.attr("dirname")(file), "translations");
}

}  // namespace

void add_translations_path() {
  py::object directory = translations_directory();
  auto lock = glue::lock_with_gil(translation_state);
  py::object search_path = scope["i18n"].attr("get")("load_path");
  if (!search_path.contains(directory)) search_path.attr("append")(directory);
}

py::object subject_in(py::handle language, const char* key) {
  py::object i18n = scope["i18n"];
  auto lock = glue::lock_with_gil(translation_state);
  i18n.attr("set")("locale", language);
  return i18n.attr("t")(key);
}

}  // namespace aaa::postdesk
