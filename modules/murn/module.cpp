// The Murn adapter: signs subscribers in against a Murn system and lists their items.
#include "murn.hpp"

PYBIND11_MODULE(murn, m) {
  using namespace aaa::murn;
  scope.set(m);
  glue::import_module(m, "logging");
  glue::import_module(m, "requests");
  glue::import_names(m, "vantix.qel.aaa.interfaces", {"IntegrationInterface"});
  define_murn_web_agent(m);
  define_murn_integration(m);
}
