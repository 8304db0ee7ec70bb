// The translation library's process-wide state: its search path, which holds the module's
// `translations` directory once, and its current locale, which a send sets as its first step.
#include <mutex>

#include "postdesk.hpp"

namespace aaa::postdesk {

namespace {

// Guards the library's state: two constructions never both append the directory, and a
// subject look-up never runs beside another send's change of the locale or search.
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

void set_locale(py::handle language) {
  auto lock = glue::lock_with_gil(translation_state);
  scope["i18n"].attr("set")("locale", language);
}

// The language is handed to the look-up, so that another send that set the locale meanwhile
// does not change this mail's subject.
py::object subject_in(py::handle language, const char* key) {
  auto lock = glue::lock_with_gil(translation_state);
  return scope["i18n"].attr("t")(key, "locale"_a = language);
}

}  // namespace aaa::postdesk
