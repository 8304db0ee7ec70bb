/*
 * Binds the module scope and imports the host's Python names before defining any class, because
 * base classes such as BaseModel and MARSH.Schema are read from that scope as soon as each class
 * is built.
 */
#include "unit_ledger.hpp"

namespace ul = aaa::unit_ledger;

PYBIND11_MODULE(unit_ledger, m) {
  ul::scope.set(m);
  glue::import_module(m, "logging");
  glue::import_names(m, "pydantic", {"BaseModel"});
  glue::import_names(m, "vantix.qel.aaa.broker", {"BaseBroker"});
  glue::import_names(m, "vantix.qel.aaa.database", {"MARSH"});
  glue::import_names(m, "datetime", {"datetime"});
  glue::import_names(m, "vantix.qel.aaa.utils", {"chunk"});
  glue::import_names(m, "collections", {"Counter"});

  ul::define_device_records(m);
  ul::define_device_broker(m);
  ul::define_device_schema(m);
  ul::define_device_repository(m);
  ul::define_device_mapper(m);
  ul::define_unit_ledger(m);
}
