// vantix.qel.aaa.tarvo: the adapter for the Tarvo ISP management system.
#include "tarvo.hpp"

PYBIND11_MODULE(tarvo, m) {
  using namespace aaa::tarvo;
  scope.set(m);
  glue::http::import_client();  // requests, kept by the glue: not one of the module's names
  glue::import_names(
      m, "vantix.qel.aaa.exceptions",
      {"ClientContractNotFoundError", "ClientContractsServicesExceptionError",
       "ClientIsNotActiveError", "ContractsNotFoundByIdError", "InvalidSecretError",
       "UnhauthorizedResourceAPIError", "UserByEmailNotFoundError", "UserIsBlockException",
       "UserIsNotActiveError", "UserNotFoundError", "WrongPasswordExceptionError"});
  glue::import_names(m, "vantix.qel.aaa.interfaces", {"IntegrationInterface"});
  define_web_agent(m);
  define_integrations(m);
  define_records(m);
}
