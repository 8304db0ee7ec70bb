/*
 * Fills the module with the names that the listing and the factory look up by text through the
 * shared scope, then defines three classes on it. Integration.load takes its client and
 * integration classes from the strings in its row table, so a row's name left out of these imports
 * shows up only when a record of that type is loaded.
 */
#include "integration.hpp"

namespace py = pybind11;
using namespace aaa::integration;

PYBIND11_MODULE(integration, m) {
  // Must precede the definitions: define_api_integration_list reads its base class Resource
  // through scope during module initialisation, while jsonify is looked up at each GET.
  scope.set(m);
  // What the type listing uses.
  glue::import_module(m, "inspect");
  glue::import_names(m, "flask", {"jsonify"});
  glue::import_names(m, "flask_restful", {"Resource"});
  glue::import_names(m, "vantix.qel.aaa.interfaces", {"IntegrationInterface", "IntegrationTypes"});
  // The twelve adapters, every one loaded whether or not a provider uses it.
  glue::import_names(m, "vantix.qel.aaa.tarvo",
                     {"TarvoWebAgent", "TarvoCentralPlanoVenda", "TarvoCentralServicosAdicionais",
                      "TarvoPPOEPlanoVenda", "TarvoPPOEServicosAdicionais",
                      "TarvoPPOEPlanoVendaRestrict", "TarvoCentralPlanoAvulsoStandalone"});
  glue::import_names(m, "vantix.qel.aaa.halvex", {"Halvex", "HalvexWebAgent"});
  glue::import_names(m, "vantix.qel.aaa.webagent", {"WebAgent", "APIIntegration"});
  glue::import_names(m, "vantix.qel.aaa.vok", {"VokWebAgent", "VokCentralIntegration"});
  glue::import_names(m, "vantix.qel.aaa.integrator",
                     {"Integrator", "IntegratorWebAgent", "IntegratorCentral"});
  glue::import_names(m, "vantix.qel.aaa.drevolink", {"DrevoLink", "DrevoIntegration"});
  glue::import_names(m, "vantix.qel.aaa.plexa", {"PlexaWebAgent", "PlexaIntegration"});
  glue::import_names(m, "vantix.qel.aaa.radius", {"RadiusClient", "Radius"});
  glue::import_names(m, "vantix.qel.aaa.brimo", {"BrimoWebAgent", "BrimoCentralIntegration"});
  glue::import_names(m, "vantix.qel.aaa.salvi", {"SalviWebAgent", "SalviIntegration"});
  // A record of type "fosk" matches row FOSK: FoskClient is built from its host and secret, then
  // handed to FoskIntegration.
  glue::import_names(m, "vantix.qel.aaa.fosk", {"FoskClient", "FoskIntegration"});
  glue::import_names(m, "vantix.qel.aaa.murn", {"MurnWebAgent", "MurnIntegration"});

  define_integration_list(m);
  define_api_integration_list(m);
  define_integration(m);
}
