#include "fosk.hpp"

PYBIND11_MODULE(fosk, m) {
  aaa::fosk::scope.set(m);
  glue::import_names(m, "vantix.qel.aaa.interfaces", {"IntegrationInterface"});
  glue::import_names(m, "vantix.qel.aaa.exceptions",
                     {"UserIsBlockException", "WrongPasswordExceptionError"});
  aaa::fosk::define_fosk_client(m);
  aaa::fosk::define_fosk_integration(m);
}
