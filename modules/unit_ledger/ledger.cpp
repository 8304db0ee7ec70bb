// The registry service: one organisation's devices over its repository and its device cache.
// Reads ask the cache first and fill it on a miss; writes go to the database, then refresh or
// drop the cache entries. Entries: the device under its MAC text, the device under
// "device:<id>", and the list of all devices.
#include "unit_ledger.hpp"

namespace aaa::unit_ledger {

namespace {

void init_unit_ledger(py::object self, py::object device_broker, py::object device_repository) {
  self.attr("device_broker") = device_broker;
  self.attr("device_repository") = device_repository;
  self.attr("device_mapper") = scope["DeviceMapper"]();
}

py::object all(py::object self) {
  py::object cache = self.attr("device_broker");
  py::object cached = cache.attr("get_all")();
  if (found(cached)) return cached;

  py::object devices = self.attr("device_repository").attr("all")();
  cache.attr("save_all")(devices);
  return devices;
}

py::object get(py::object self, py::object id) {
  py::object cache = self.attr("device_broker");
  std::string key = device_key(id);
  py::object cached = cache.attr("find_by_key")(key);
  if (found(cached)) return cached;

  py::object device = self.attr("device_repository").attr("find_by_id")(id);
  if (!found(device)) return py::none();
  cache.attr("save_by_key")(key, device);
  return device;
}

py::object find_by_mac_address(py::object self, py::object mac_address) {
  py::object cache = self.attr("device_broker");
  py::object cached = cache.attr("find_by_key")(mac_address);
  if (found(cached)) return cached;

  py::object device = self.attr("device_repository").attr("find_by_mac_address")(mac_address);
  if (!found(device)) glue::raise_value_error(kDeviceNotFound);
  cache.attr("save_by_key")(mac_address, device);
  return device;
}

py::object create(py::object self, py::object device_create) {
  py::object repository = self.attr("device_repository");
  py::object cache = self.attr("device_broker");
  py::object mac_address = device_create.attr("mac_address");
  if (found(repository.attr("find_by_mac_address")(mac_address))) {
    glue::raise_value_error(kMacNotUnique);
  }
  if (found(repository.attr("find_by_sn")(device_create.attr("serial_number")))) {
    glue::raise_value_error(kSerialNotUnique);
  }

  cache.attr("clear_all")();
  py::object device = repository.attr("save")(device_create);
  cache.attr("save_by_key")(mac_address, device);
  cache.attr("save_by_key")(device_key(device.attr("id")), device);
  return device;
}

// True when `device` is another stored device than the one with identifier `id`.
bool taken_by_other(py::handle device, py::handle id) {
  return found(device) && py::object(device.attr("id")).not_equal(id);
}

py::object update(py::object self, py::object id, py::object device_update) {
  py::object repository = self.attr("device_repository");
  py::object cache = self.attr("device_broker");
  py::object mac_address = device_update.attr("mac_address");
  py::object same_mac = repository.attr("find_by_mac_address")(mac_address);
  if (taken_by_other(same_mac, id)) glue::raise_value_error(kMacNotUnique);
  py::object same_sn = repository.attr("find_by_sn")(device_update.attr("serial_number"));
  if (taken_by_other(same_sn, id)) glue::raise_value_error(kSerialNotUnique);

  // The MAC address the device had, so that its entry can be dropped when it changes.
  py::object previous = found(same_mac) ? same_mac : repository.attr("find_by_id")(id);
  py::object device = repository.attr("update")(id, device_update);
  cache.attr("save_by_key")(device_key(id), device);
  cache.attr("clear_all")();
  if (found(previous)) {
    py::object previous_mac = previous.attr("mac_address");
    if (!previous_mac.is_none() && previous_mac.not_equal(py::object(device.attr("mac_address")))) {
      cache.attr("delete_by_key")(previous_mac);
    }
  }
  cache.attr("save_by_key")(mac_address, device);
  return device;
}

py::object delete_device(py::object self, py::object id) {
  py::object repository = self.attr("device_repository");
  py::object cache = self.attr("device_broker");
  std::string key = device_key(id);
  if (!found(cache.attr("find_by_key")(key)) && !found(repository.attr("find_by_id")(id))) {
    return py::none();
  }

  py::object removed = repository.attr("delete")(id);
  if (!found(removed)) return py::none();
  cache.attr("clear_all")();
  cache.attr("save_all")(repository.attr("all")());
  cache.attr("delete_by_key")(key);
  // A removed box must not stay findable under its MAC address.
  py::object mac_address = removed.attr("mac_address");
  if (!mac_address.is_none()) cache.attr("delete_by_key")(mac_address);
  return removed;
}

}  // namespace

void define_unit_ledger(py::module_ m) {
  glue::ClassBuilder(m, "UnitLedger")
      .field("device_broker", scope["DeviceBroker"])
      .field("device_repository", scope["DeviceRepository"])
      .init(init_unit_ledger, "device_broker"_a, "device_repository"_a)
      .def("all", all)
      .def("get", get, "id"_a)
      .def("find_by_mac_address", find_by_mac_address, "mac_address"_a)
      .def("create", create, "device_create"_a)
      .def("update", update, "id"_a, "device_update"_a)
      .def("delete", delete_device, "id"_a)
      .def("check_duplicates", check_duplicates, "devices"_a)
      .def("create_batch", create_batch, "devices_create"_a, "chunk_size"_a,
           "stop_on_error"_a = false)
      .finish();
}

}  // namespace aaa::unit_ledger
