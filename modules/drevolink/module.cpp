#include "drevolink.hpp"

PYBIND11_MODULE(drevolink, m) {
  aaa::drevolink::scope.set(m);
  glue::http::import_client();  // requests, kept by the glue: not one of the module's names
  glue::import_names(m, "vantix.qel.aaa.interfaces", {"IntegrationInterface"});
  glue::import_names(m, "vantix.qel.aaa.exceptions", {"WrongPasswordExceptionError"});
  aaa::drevolink::define_drevo_link(m);
  aaa::drevolink::define_drevo_integration(m);
}
