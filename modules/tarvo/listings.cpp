// Listing requests of the Tarvo web service and the reading of their answers.
#include "tarvo.hpp"

namespace aaa::tarvo {

// The client merges these keys into its lasting mapping, so a listing without rp takes the page
// size held there: "10" at first, "50" once a listing has set that.
py::dict listing(const char* qtype, py::handle query, const char* sortname) {
  py::dict parametros;
  parametros["qtype"] = qtype;
  parametros["query"] = query;
  parametros["sortname"] = sortname;
  return parametros;
}

py::dict listing(const char* qtype, py::handle query, const char* sortname, const char* rp) {
  py::dict parametros = listing(qtype, query, sortname);
  parametros["rp"] = rp;
  return parametros;
}

// Going through the client's get applies its merge of parameters and its checks of the answer to
// every listing.
py::object ask(py::handle self, const char* resource, const py::dict& parametros) {
  return self.attr("get")(resource, parametros);
}

bool has_records(py::handle answer) {
  return answer.attr("__contains__")("registros").cast<bool>();
}

namespace {

py::list as_list(py::object registros) {
  // Checked, not converted: py::list would quietly turn a dict into a list of its keys and text
  // into single characters.
  if (!py::isinstance<py::list>(registros)) {
    glue::raise_error(PyExc_TypeError, "Tarvo answer member registros is not a list");
  }
  return py::reinterpret_borrow<py::list>(registros);
}

}  // namespace

py::list records(py::handle answer) {
  return as_list(answer["registros"]);
}

std::optional<py::list> records_if_any(py::handle answer) {
  if (!has_records(answer)) return std::nullopt;
  return records(answer);
}

// Differs from records_if_any on null and empty: for {"registros": null} this gives nothing, while
// the other fails with TypeError, and an empty list is handed on there but not here.
std::optional<py::list> nonempty_records(py::handle answer) {
  py::object registros = member_or_none(answer, "registros");
  if (registros.is_none()) return std::nullopt;
  py::list found = as_list(registros);
  if (found.empty()) return std::nullopt;
  return found;
}

py::object first_record(py::handle answer, const char* resource) {
  std::optional<py::list> found = nonempty_records(answer);
  if (!found) {
    glue::raise_error(PyExc_LookupError,
                      std::string("Tarvo answer holds no ") + resource + " record");
  }
  return (*found)[0];
}

namespace {

void require_object(py::handle record) {
  if (!py::isinstance<py::dict>(record)) {
    glue::raise_error(PyExc_TypeError, "Tarvo record is not a JSON object");
  }
}

}  // namespace

py::object member(py::handle record, const char* name) {
  require_object(record);
  // The accessor is lazy; turning it into the returned object does the look-up, so a KeyError
  // arises here and not in the caller.
  return record[name];
}

py::object member_or_none(py::handle record, const char* name) {
  require_object(record);
  return record.attr("get")(name);
}

bool is_active(py::handle record) {
  return member(record, "ativo").equal(py::str("S"));
}

// The flag matters only for a missing member: required raises KeyError, otherwise the None read
// compares unequal to both. A null status is not active either way.
bool is_active_contract(py::handle contract, bool required) {
  py::object status =
      required ? member(contract, "status_internet") : member_or_none(contract, "status_internet");
  return status.equal(py::str("A")) || status.equal(py::str("FA"));
}

py::list active_contracts(const py::list& contracts) {
  py::list active;
  for (py::handle contract : contracts) {
    if (is_active_contract(contract)) active.append(contract);
  }
  return active;
}

// Repeats are kept, so callers can gather several answers into one list and apply distinct() at
// the end.
void add_descriptions(py::list& into, py::handle answer) {
  if (std::optional<py::list> found = records_if_any(answer)) {
    for (py::handle record : *found) into.append(member(record, "descricao"));
  }
}

// Dict keys are unique and keep insertion order: A, B, A becomes A, B. An unhashable item fails
// with TypeError.
py::list distinct(const py::list& items) {
  return py::list(glue::builtin("dict").attr("fromkeys")(items));
}

// Runs Python's truth test on any object, so None, 0 and empty text are false; cast<bool>() would
// refuse text.
bool truthy(py::handle value) {
  return static_cast<bool>(py::bool_(py::reinterpret_borrow<py::object>(value)));
}

}  // namespace aaa::tarvo
