// The integration contract: the abstract integration every ISP adapter implements, and the
// table of integration types that provider records name.
#include "glue/glue.hpp"

namespace py = pybind11;

namespace {

// Type key and the type string that a provider record carries in `type`, in declaration order.
constexpr const char* kIntegrationTypes[][2] = {
    {"TARVO_PPPOE_PLANO_VENDA", "tarvo.standard.vd_contrato_produto"},
    {"TARVO_PPPOE_SERVICOS_ADICIONAIS", "tarvo.standard"},
    {"TARVO_CENTRAL_PLANO_AVULSO", "tarvo.standard.vd_contrato_produto.standalone"},
    {"TARVO_CENTRAL_PLANO_VENDA", "tarvo.standard.central.vd_contrato_produto"},
    {"TARVO_CENTRAL_SERVICOS_ADICIONAIS", "tarvo.standard.central"},
    {"TARVO_PPPOE_PLANO_VENDA_RESTRICT", "tarvo.standard.vd_contrato_produto.restrict"},
    {"TARVO_LEGACY", "tarvo"},
    {"API", "aaa.api.v1"},
    {"VOK_CENTRAL", "vok.central"},
    {"RADIUS", "radius"},
    {"HALVEX", "halvex"},
    {"INTEGRATOR", "integrator"},
    {"INTEGRATOR_CENTRAL", "integrator.central"},
    {"PLEXA", "plexa"},
    {"BRIMO", "brimo"},
    {"SALVI", "salvi"},
    {"FOSK", "fosk"},
    {"MURN", "murn"},
    {"DREVO", "drevo"},
};

// Abstract base of every integration class. An integration keeps its client as `client`;
// `authenticate` signs the subscriber in and `authorizate` lists what he may watch, taking
// what its adapter needs (the user name; user name and password; or what `authenticate`
// answered). A subclass can be instantiated only once it implements both.
void define_integration_interface(py::module_ m) {
  glue::ClassBuilder(m, "IntegrationInterface", py::make_tuple(glue::imported("abc", "ABC")))
      .def_abstract("authenticate", "username", "password")
      .def_abstract("authorizate")
      .finish();
}

// Plain class of text constants: key = integration type, value = its type string.
void define_integration_types(py::module_ m) {
  glue::ClassBuilder types(m, "IntegrationTypes");
  for (const auto& [key, type_string] : kIntegrationTypes) types.attr(key, py::str(type_string));
  types.finish();
}

}  // namespace

PYBIND11_MODULE(interfaces, m) {
  define_integration_interface(m);
  define_integration_types(m);
}
