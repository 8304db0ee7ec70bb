#include "integrator.hpp"

PYBIND11_MODULE(integrator, m) {
  using namespace aaa::integrator;
  scope.set(m);
  glue::http::import_client();  // requests, kept by the glue: not one of the module's names
  glue::import_names(m, "vantix.qel.aaa.interfaces", {"IntegrationInterface"});
  glue::import_names(m, "vantix.qel.aaa.exceptions", {"UserIsBlockException"});
  glue::import_name_as(m, "vantix.qel.aaa.utils", "AAAUtils", "utils");
  define_web_agent(m);
  define_integrator(m);
  define_integrator_central(m);
}
