// Batch registration: a batch is screened for MAC addresses and serial numbers that repeat
// inside it (counted, in one pass) and, when it is clean, for those already stored; a clean
// batch is stored chunk by chunk, one device at a time, and the failure of one device is
// reported without giving up on the batch.
#include "unit_ledger.hpp"

#include <vector>

namespace aaa::unit_ledger {

namespace {

// A duplicate entry: `index`, the member named `member`, `error` and the count, in this order.
py::dict duplicate_entry(py::object index, py::handle member, py::handle value, py::handle error,
                         py::object count) {
  py::dict entry;
  entry["index"_id] = index;
  entry[member] = value;
  entry["error"_id] = error;
  entry["duplicate_records_in_list"_id] = count;
  return entry;
}

// One entry per value that the list repeats; `index` is the ordinal of the distinct value
// among all distinct values of the list, in order of first appearance. Values are counted
// as a Counter counts them (dict keys: hash and equality), in one pass.
void append_repeated(py::list& duplicates, const py::list& values, py::handle member,
                     py::handle error) {
  py::dict ordinals;                // value -> ordinal of its first appearance
  std::vector<Py_ssize_t> counts;   // by ordinal
  std::vector<PyObject*> distinct;  // by ordinal, borrowed from `values`
  const Py_ssize_t size = PyList_GET_SIZE(values.ptr());
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject* value = PyList_GET_ITEM(values.ptr(), i);
    PyObject* known = PyDict_GetItemWithError(ordinals.ptr(), value);
    if (known != nullptr) {
      ++counts[PyLong_AsSsize_t(known)];
      continue;
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    py::int_ ordinal(distinct.size());
    if (PyDict_SetItem(ordinals.ptr(), value, ordinal.ptr()) != 0) throw py::error_already_set();
    distinct.push_back(value);
    counts.push_back(1);
  }
  for (std::size_t ordinal = 0; ordinal < distinct.size(); ++ordinal) {
    if (counts[ordinal] > 1) {
      duplicates.append(duplicate_entry(py::int_(ordinal), member, distinct[ordinal], error,
                                        py::int_(counts[ordinal])));
    }
  }
}

py::dict stored_duplicate(long position, py::handle member, py::handle value, py::handle error) {
  return duplicate_entry(py::int_(position), member, value, error, py::int_(0));
}

}  // namespace

py::list check_duplicates(py::object self, py::object devices) {
  py::list mac_addresses;
  py::list serial_numbers;
  for (py::handle device : devices)
    mac_addresses.append(glue::instance_value(device, "mac_address"_id));
  for (py::handle device : devices) {
    serial_numbers.append(glue::instance_value(device, "serial_number"_id));
  }

  py::list duplicates;
  py::str mac_error(kMacNotUnique);
  py::str serial_error(kSerialNotUnique);
  append_repeated(duplicates, mac_addresses, "mac_address"_id, mac_error);
  append_repeated(duplicates, serial_numbers, "serial_number"_id, serial_error);
  if (!duplicates.empty()) return duplicates;

  py::object repository = glue::getattr(self, "device_repository"_id);
  long position = 0;
  for (py::handle device : devices) {
    glue::log::info("%s", device);
    py::object mac_address = glue::instance_value(device, "mac_address"_id);
    if (found(glue::call_method(repository, "find_by_mac_address"_id, glue::kw<"mac_address">,
                                mac_address))) {
      duplicates.append(stored_duplicate(position, "mac_address"_id, mac_address, mac_error));
    }
    py::object serial_number = glue::instance_value(device, "serial_number"_id);
    if (found(glue::call_method(repository, "find_by_sn"_id, glue::kw<"sn">, serial_number))) {
      duplicates.append(
          stored_duplicate(position, "serial_number"_id, serial_number, serial_error));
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
