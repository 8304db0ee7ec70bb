// The Vok adapter: checks subscribers' portal passwords against a Vok system and lists the
// packages of their first active contract.
#include "vok.hpp"

PYBIND11_MODULE(vok, m) {
  using namespace aaa::vok;
  scope.set(m);
  glue::import_module(m, "requests");
  glue::import_name_as(m, "vantix.qel.aaa.utils", "AAAUtils", "utils");
  glue::import_names(m, "vantix.qel.aaa.interfaces", {"IntegrationInterface"});
  glue::import_names(m, "vantix.qel.aaa.exceptions",
                     {"UserIsBlockException", "WrongPasswordExceptionError", "UserNotFoundError"});
  define_vok_web_agent(m);
  define_vok_central_integration(m);
}
