/*
 * Sets the scope and fills it with imports first, since defining the integration class reads
 * IntegrationInterface from it at once.
 */
#include "webagent.hpp"

PYBIND11_MODULE(webagent, m) {
  using namespace aaa::webagent;
  scope.set(m);
  glue::import_names(m, "flask", {"request"});
  glue::import_module(m, "requests");
  glue::import_names(m, "vantix.qel.aaa.interfaces", {"IntegrationInterface"});
  glue::import_names(m, "vantix.qel.aaa.exceptions", {"UserIsBlockException"});
  define_web_agent(m);
  define_api_integration(m);
}
