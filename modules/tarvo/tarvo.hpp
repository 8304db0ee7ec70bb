// The Tarvo adapter: the client of the Tarvo web service, its look-ups of access users,
// customers, contracts, sales-plan products and contract services, and the integration
// classes built on them.
#pragma once

#include <optional>

#include "glue/glue.hpp"

namespace aaa::tarvo {

namespace py = pybind11;
using namespace pybind11::literals;

inline glue::ModuleScope scope;

// The classes, in module order.
void define_web_agent(py::module_ m);
void define_integrations(py::module_ m);
void define_records(py::module_ m);

// The look-ups of the client, each file adding its operations to the class in class order.
void add_user_lookups(glue::ClassBuilder& agent);
void add_contract_lookups(glue::ClassBuilder& agent);
void add_product_lookups(glue::ClassBuilder& agent);
void add_service_lookups(glue::ClassBuilder& agent);

// Listing requests (listings.cpp).

// The parameters of one listing: the field matched, the value it must equal and the field
// to sort by, in that order, then the page size when the look-up sets one.
py::dict listing(const char* qtype, py::handle query, const char* sortname);
py::dict listing(const char* qtype, py::handle query, const char* sortname, const char* rp);

// `self.get(resource, parametros)`: the decoded answer, a JSON object.
py::object ask(py::handle self, const char* resource, const py::dict& parametros);

// Listings that look-ups of several files send.

// The access users of a customer (users.cpp).
py::object users_by_customer(py::handle self, py::handle customer_id);
// The customers with an e-mail address, sorted by identifier (users.cpp).
py::object customers_by_email(py::handle self, py::handle email);

// The page size that a contract listing by identifier sets: the sign-in checks send the one
// that the client's mapping holds, the product look-ups ask for 50 (contracts.cpp).
enum class PageSize { as_mapped, fifty };
// The parameters of the contract listing by identifier.
py::dict contract_listing(py::handle id_contrato, PageSize page_size);
// The contracts with an identifier.
py::object contracts_by_id(py::handle self, py::handle id_contrato, PageSize page_size);
// The contracts of a customer, in pages of 50.
py::object contracts_by_customer(py::handle self, py::handle customer_id);

// Reading answers and records (listings.cpp). Records are handed on as received; a member
// that is read by name and missing fails with KeyError, a record that is no JSON object or
// a `registros` that is no list with TypeError.

// Whether the answer has the member `registros`.
bool has_records(py::handle answer);
// The answer's `registros`.
py::list records(py::handle answer);
// The answer's `registros`, or nothing when the answer has no such member.
std::optional<py::list> records_if_any(py::handle answer);
// The answer's `registros`, or nothing when the member is missing, null or an empty list.
std::optional<py::list> nonempty_records(py::handle answer);
// The first record of `registros`; LookupError when there is none.
py::object first_record(py::handle answer, const char* resource);

// `record[name]`.
py::object member(py::handle record, const char* name);
// `record.get(name)`.
py::object member_or_none(py::handle record, const char* name);

// An access user or a customer is active when its `ativo` is "S".
bool is_active(py::handle record);
// A contract is active when its `status_internet` is "A" or "FA"; `required` false counts a
// contract without the member as not active.
bool is_active_contract(py::handle contract, bool required = true);
// The active contracts among `contracts`, in their order.
py::list active_contracts(const py::list& contracts);

// The `descricao` of every record of the answer, appended to `into`; an answer without
// `registros` adds nothing.
void add_descriptions(py::list& into, py::handle answer);
// The distinct items, in first-seen order.
py::list distinct(const py::list& items);

// `bool(value)`.
bool truthy(py::handle value);

}  // namespace aaa::tarvo
