/*
 * Fills the scope before defining the classes, since `SalviIntegration` reads its base from it.
 */
#include "salvi.hpp"

PYBIND11_MODULE(salvi, m) {
  using namespace aaa::salvi;
  scope.set(m);
  glue::import_module(m, "requests");
  glue::import_names(m, "requests.auth", {"HTTPBasicAuth"});
  glue::import_names(m, "vantix.qel.aaa.interfaces", {"IntegrationInterface"});
  // `validate` raises these inside its own guard, which prints them and returns None.
  glue::import_names(m, "vantix.qel.aaa.exceptions",
                     {"UserIsBlockException", "WrongPasswordExceptionError", "UserNotFoundError"});
  define_salvi_web_agent(m);
  define_salvi_integration(m);
}
