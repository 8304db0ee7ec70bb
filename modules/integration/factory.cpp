// Integration.load: the one place where a provider record becomes an integration object.
#include "integration.hpp"

namespace aaa::integration {

namespace {

// Which record keys a row reads, in reading order, and the client keyword each feeds.
enum class Arguments {
  kTarvo,      // token = secret, url_base = host
  kHostToken,  // host = host, token = secret
  kHostIp,     // host = host, ip = the signing-in client's address
  kHost,       // host = host
  kDrevo,      // host = host, secret = secret
  kRadius,     // host, secret, port, and nasip when the record has the key
};

struct Row {
  const char* type;  // member of IntegrationTypes
  const char* client;
  const char* integration;
  Arguments arguments;
};

// In the order in which records are matched. TARVO_LEGACY has no row.
constexpr Row kRows[] = {
    {"TARVO_PPPOE_PLANO_VENDA", "TarvoWebAgent", "TarvoPPOEPlanoVenda", Arguments::kTarvo},
    {"TARVO_CENTRAL_PLANO_VENDA", "TarvoWebAgent", "TarvoCentralPlanoVenda", Arguments::kTarvo},
    {"TARVO_CENTRAL_PLANO_AVULSO", "TarvoWebAgent", "TarvoCentralPlanoAvulsoStandalone",
     Arguments::kTarvo},
    {"TARVO_PPPOE_PLANO_VENDA_RESTRICT", "TarvoWebAgent", "TarvoPPOEPlanoVendaRestrict",
     Arguments::kTarvo},
    {"TARVO_PPPOE_SERVICOS_ADICIONAIS", "TarvoWebAgent", "TarvoPPOEServicosAdicionais",
     Arguments::kTarvo},
    {"TARVO_CENTRAL_SERVICOS_ADICIONAIS", "TarvoWebAgent", "TarvoCentralServicosAdicionais",
     Arguments::kTarvo},
    {"HALVEX", "HalvexWebAgent", "Halvex", Arguments::kHostToken},
    {"API", "WebAgent", "APIIntegration", Arguments::kHostIp},
    {"VOK_CENTRAL", "VokWebAgent", "VokCentralIntegration", Arguments::kHostToken},
    {"INTEGRATOR", "IntegratorWebAgent", "Integrator", Arguments::kHostToken},
    {"INTEGRATOR_CENTRAL", "IntegratorWebAgent", "IntegratorCentral", Arguments::kHostToken},
    {"PLEXA", "PlexaWebAgent", "PlexaIntegration", Arguments::kHostToken},
    {"BRIMO", "BrimoWebAgent", "BrimoCentralIntegration", Arguments::kHostToken},
    {"SALVI", "SalviWebAgent", "SalviIntegration", Arguments::kHost},
    {"FOSK", "FoskClient", "FoskIntegration", Arguments::kHostToken},
    {"MURN", "MurnWebAgent", "MurnIntegration", Arguments::kHostToken},
    {"DREVO", "DrevoLink", "DrevoIntegration", Arguments::kDrevo},
    {"RADIUS", "RadiusClient", "Radius", Arguments::kRadius},
};

constexpr const char* kDefaultNasIp = "127.0.0.1";

// The client's keyword arguments, read from the record in the row's order.
py::dict client_arguments(Arguments arguments, const py::object& provider,
                          const py::object& host_ip) {
  py::dict keywords;
  switch (arguments) {
    case Arguments::kTarvo:
      keywords["token"] = provider["secret"];
      keywords["url_base"] = provider["host"];
      break;
    case Arguments::kHostToken:
      keywords["host"] = provider["host"];
      keywords["token"] = provider["secret"];
      break;
    case Arguments::kHostIp:
      keywords["host"] = provider["host"];
      keywords["ip"] = host_ip;
      break;
    case Arguments::kHost:
      keywords["host"] = provider["host"];
      break;
    case Arguments::kDrevo:
      keywords["host"] = provider["host"];
      keywords["secret"] = provider["secret"];
      break;
    case Arguments::kRadius:
      keywords["host"] = provider["host"];
      keywords["secret"] = provider["secret"];
      keywords["port"] = provider["port"];
      // Presence of the key decides, not its value.
      keywords["nasip"] =
          provider.contains("nasip") ? py::object(provider["nasip"]) : py::str(kDefaultNasIp);
      break;
  }
  return keywords;
}

// A fresh client and integration object for the record's type; nothing is kept.
py::object load(py::object provider, py::object host_ip) {
  py::object types = scope["IntegrationTypes"];
  for (const Row& row : kRows) {
    py::object type = provider["type"];  // read again for every row
    if (!type.equal(types.attr(row.type))) continue;
    py::dict keywords = client_arguments(row.arguments, provider, host_ip);
    py::object client = scope[row.client](**keywords);
    return scope[row.integration](client);
  }
  glue::raise_value_error("no integration for the provider type " +
                          py::repr(provider["type"]).cast<std::string>());
}

}  // namespace

void define_integration(py::module_ m) {
  glue::ClassBuilder(m, "Integration").def_static("load", load, "provider"_a, "host_ip"_a).finish();
}

}  // namespace aaa::integration
