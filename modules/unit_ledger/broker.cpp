// The organisation's device cache: the host's broker for the entity "device".
#include "unit_ledger.hpp"

namespace aaa::unit_ledger {

namespace {

void init_device_broker(py::object self, py::object domain) {
  scope["BaseBroker"].attr("__init__")(self, domain, "device", scope["Device"]);
}

}  // namespace

void define_device_broker(py::module_ m) {
  glue::ClassBuilder(m, "DeviceBroker", py::make_tuple(scope["BaseBroker"]))
      .init(init_device_broker, "domain"_a)
      .finish();
}

}  // namespace aaa::unit_ledger
