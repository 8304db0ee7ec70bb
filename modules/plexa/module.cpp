// The Plexa adapter: signs subscribers in against a Plexa system and lists their services.
#include "plexa.hpp"

PYBIND11_MODULE(plexa, m) {
  using namespace aaa::plexa;
  scope.set(m);
  glue::import_module(m, "requests");
  glue::import_names(m, "vantix.qel.aaa.interfaces", {"IntegrationInterface"});
  glue::import_names(m, "vantix.qel.aaa.exceptions", {"UserIsBlockException"});
  define_plexa_web_agent(m);
  define_plexa_integration(m);
}
