// Batch registration: a batch is screened for MAC addresses and serial numbers that repeat
// inside it (counted, in one pass) and, when it is clean, for those already stored; a clean
// batch is stored chunk by chunk, one device at a time, and the failure of one device is
// reported without giving up on the batch.
#include "unit_ledger.hpp"

namespace aaa::unit_ledger {

namespace {

// One entry per value that the list repeats; `index` is the ordinal of the distinct value
// among all distinct values of the list, in order of first appearance.
void append_repeated(py::list& duplicates, py::list values, const char* member, const char* error) {
  py::object counts = scope["Counter"](values);
  long ordinal = 0;
  for (auto [value, count] : py::dict(counts)) {
    if (count.cast<long>() > 1) {
      py::dict entry;
      entry["index"] = ordinal;
      entry[member] = value;
      entry["error"] = error;
      entry["duplicate_records_in_list"] = count;
      duplicates.append(entry);
    }
    ++ordinal;
  }
}

py::dict stored_duplicate(long position, const char* member, py::handle value, const char* error) {
  py::dict entry;
  entry["index"] = position;
  entry[member] = value;
  entry["error"] = error;
  entry["duplicate_records_in_list"] = 0;
  return entry;
}

}  // namespace

py::list check_duplicates(py::object self, py::object devices) {
  py::list mac_addresses;
  py::list serial_numbers;
  for (py::handle device : devices) mac_addresses.append(glue::getattr(device, "mac_address"_id));
  for (py::handle device : devices) {
    serial_numbers.append(glue::getattr(device, "serial_number"_id));
  }

  py::list duplicates;
  append_repeated(duplicates, mac_addresses, "mac_address", kMacNotUnique);
  append_repeated(duplicates, serial_numbers, "serial_number", kSerialNotUnique);
  if (!duplicates.empty()) return duplicates;

  py::object repository = glue::getattr(self, "device_repository"_id);
  long position = 0;
  for (py::handle device : devices) {
    glue::log::info("%s", device);
    py::object mac_address = glue::getattr(device, "mac_address"_id);
    if (found(glue::call_method(repository, "find_by_mac_address"_id, glue::kw<"mac_address">,
                                mac_address))) {
      duplicates.append(stored_duplicate(position, "mac_address", mac_address, kMacNotUnique));
    }
    py::object serial_number = glue::getattr(device, "serial_number"_id);
    if (found(glue::call_method(repository, "find_by_sn"_id, glue::kw<"sn">, serial_number))) {
      duplicates.append(
          stored_duplicate(position, "serial_number", serial_number, kSerialNotUnique));
    }
    ++position;
  }
  return duplicates;
}

py::object create_batch(py::object self, py::object devices_create, py::object chunk_size,
                        py::object stop_on_error) {
  py::object mapper = self.attr("device_mapper");
  py::object total_received = py::int_(py::len(devices_create));
  long created = 0;
  py::list errors;

  py::object duplicates = self.attr("check_duplicates")(devices_create);
  if (found(duplicates)) return mapper.attr("to_return_batch")(total_received, 0, duplicates);

  py::object cache = self.attr("device_broker");
  py::object repository = self.attr("device_repository");
  bool stop = found(stop_on_error);
  long number = 0;
  for (py::handle group : scope["chunk"](devices_create, chunk_size)) {
    for (py::handle record : group) {
      bool stored = glue::guard(
          [&] {
            cache.attr("clear_all")();
            py::object device = repository.attr("save")(record);
            cache.attr("save_by_key")(py::str(device.attr("mac_address")), device);
            cache.attr("save_by_key")(device_key(device.attr("id")), device);
            ++created;
            return true;
          },
          [&](py::object error) {
            py::dict failure;
            failure["chunk"] = number;
            failure["data"] = record.attr("model_dump")();
            failure["error"] = glue::text_of(error);
            errors.append(failure);
            return false;
          });
      if (!stored && stop) return mapper.attr("to_return_batch")(total_received, created, errors);
    }
    ++number;
  }
  return mapper.attr("to_return_batch")(total_received, created, errors);
}

}  // namespace aaa::unit_ledger
