// Descriptions of the products of a subscriber's contracts: the products of the sales plans
// that the contracts follow and those attached to a contract itself (resource
// vd_contratos_produtos), or the groups of the per-contract product resource.
#include "tarvo.hpp"

namespace aaa::tarvo {

namespace {

constexpr const char* kContractProducts = "cliente_contrato_retornar_produtos_contrato_28145";

py::object plan_products(py::handle self, py::handle contract) {
  return ask(self, "vd_contratos_produtos",
             listing("vd_contratos_produtos.id_vd_contrato", member(contract, "id_vd_contrato"),
                     "vd_contratos_produtos.id_vd_contrato", "50"));
}

py::object own_products(py::handle self, py::handle id_contrato) {
  return ask(self, "vd_contratos_produtos",
             listing("vd_contratos_produtos.id_contrato", id_contrato,
                     "vd_contratos_produtos.id_contrato", "50"));
}

[[noreturn]] void raise_blocked() {
  glue::raise(scope["UserIsBlockException"]);
}

[[noreturn]] void raise_blocked(const char* warning) {
  glue::log::warning(warning);
  raise_blocked();
}

// The given contract while it is active, as the list of active records the contract answer
// holds; a warning and UserIsBlockException otherwise.
py::list active_contract_or_block(py::handle self, py::handle id_contrato) {
  py::dict parametros = contract_listing(id_contrato, PageSize::fifty);
  glue::log::warning("params: %s", parametros);
  py::object answer = ask(self, "cliente_contrato", parametros);
  if (!has_records(answer)) {
    glue::log::warning(
        "Não foi possível encontrar nenhum contrato na tabela cliente_contrato para o id: %s",
        id_contrato);
    raise_blocked();
  }
  py::list active = active_contracts(records(answer));
  if (active.empty()) raise_blocked("Esse cliente não possui nenhum contrato ativo (A, FA)");
  return active;
}

// The distinct products of the sales plans of every active contract of the customer who
// holds the given contract, and of the products attached to the given contract.
py::list get_vd_contratos_produtos(py::object self, py::object id_contrato) {
  py::object contract =
      first_record(contracts_by_id(self, id_contrato, PageSize::fifty), "cliente_contrato");
  py::object customer_id = member(contract, "id_cliente");
  py::list active = active_contracts(records(contracts_by_customer(self, customer_id)));

  py::list products;
  for (py::handle each : active) add_descriptions(products, plan_products(self, each));
  add_descriptions(products, own_products(self, id_contrato));
  py::list result = distinct(products);
  if (result.empty()) raise_blocked();
  return result;
}

// The distinct products of the sales plans of the contracts and attached to them.
py::list get_vd_contratos_produtos_by_contracts(py::object self, py::object contracts) {
  py::list products;
  for (py::handle contract : contracts) {
    add_descriptions(products, plan_products(self, contract));
    add_descriptions(products, own_products(self, member(contract, "id")));
  }
  py::list result = distinct(products);
  if (result.empty()) raise_blocked();
  return result;
}

// The products of the sales plan of the given contract while it is active.
py::list get_vd_contratos_produtos_restrict(py::object self, py::object id_contrato) {
  py::list products;
  for (py::handle contract : active_contract_or_block(self, id_contrato)) {
    add_descriptions(products, plan_products(self, contract));
  }
  if (products.empty()) raise_blocked("Não foi possível encontrar nenhum produto");
  return products;
}

// The products that the per-contract product resource answers, in groups, for the given
// contract while it is active. The request adds `get_id` to the client's mapping for good.
py::list get_vd_contratos_produtos_standalone(py::object self, py::object id_contrato) {
  py::list products;
  for (py::handle contract : active_contract_or_block(self, id_contrato)) {
    py::dict parametros;
    parametros["get_id"] = member(contract, "id");
    std::optional<py::list> groups = records_if_any(ask(self, kContractProducts, parametros));
    if (!groups) continue;
    for (py::handle group : *groups) {
      if (!py::isinstance<py::list>(group)) {
        glue::raise_error(PyExc_TypeError, "Tarvo product group is not a list");
      }
      for (py::handle product : group) {
        py::object description = member_or_none(product, "vd_contratos_produtos_descricao");
        if (truthy(description)) products.append(description);
      }
    }
  }
  if (products.empty()) raise_blocked("Não foi possível encontrar nenhum produto");
  return products;
}

}  // namespace

void add_product_lookups(glue::ClassBuilder& agent) {
  agent.def("get_vd_contratos_produtos", get_vd_contratos_produtos, "id_contrato"_a)
      .def("get_vd_contratos_produtos_by_contracts", get_vd_contratos_produtos_by_contracts,
           "contracts"_a)
      .def("get_vd_contratos_produtos_restrict", get_vd_contratos_produtos_restrict,
           "id_contrato"_a)
      .def("get_vd_contratos_produtos_standalone", get_vd_contratos_produtos_standalone,
           "id_contrato"_a);
}

}  // namespace aaa::tarvo
