#include "halvex.hpp"

PYBIND11_MODULE(halvex, m) {
  using namespace aaa::halvex;
  scope.set(m);
  glue::http::import_client();  // requests, kept by the glue: not one of the module's names
  glue::import_names(m, "vantix.qel.aaa.interfaces", {"IntegrationInterface"});
  glue::import_names(m, "vantix.qel.aaa.exceptions",
                     {"UserIsBlockException", "WrongPasswordExceptionError"});
  define_plan(m);
  define_customer(m);
  define_customers_response(m);
  define_web_agent(m);
  define_halvex(m);
}
