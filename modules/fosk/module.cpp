#include "fosk.hpp"

PYBIND11_MODULE(fosk, m) {
  aaa::fosk::scope.set(m);
  glue::http::import_client();  // requests, kept by the glue: not one of the module's names
  glue::import_names(m, "vantix.qel.aaa.interfaces", {"IntegrationInterface"});
  glue::import_names(m, "vantix.qel.aaa.exceptions",
                     {"UserIsBlockException", "WrongPasswordExceptionError"});
  aaa::fosk::define_fosk_client(m);
  aaa::fosk::define_fosk_integration(m);
}
