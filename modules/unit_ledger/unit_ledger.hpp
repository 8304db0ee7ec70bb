// The set-top box registry of an organisation: device records, row schema, cache broker,
// repository and the registry service with its batch registration.
#pragma once

#include <string>

#include "glue/glue.hpp"

namespace aaa::unit_ledger {

namespace py = pybind11;
using namespace pybind11::literals;
using namespace glue::literals;

inline glue::ModuleScope scope;

// Texts of the rules the registry enforces.
inline constexpr const char* kDeviceNotFound = "Device not found";
inline constexpr const char* kMacNotUnique = "Mac Address must be unique.";
inline constexpr const char* kSerialNotUnique = "Serial Number must be unique.";

// The cache key of a device by identifier: "device:" and the identifier in decimal.
inline std::string device_key(py::handle id) {
  return "device:" + py::str(id).cast<std::string>();
}

// A look-up result counts as found when it is a true value.
inline bool found(py::handle result) {
  return glue::truthy(result);
}

void define_device_records(py::module_ m);
void define_device_broker(py::module_ m);
void define_device_schema(py::module_ m);
void define_device_repository(py::module_ m);
void define_device_mapper(py::module_ m);
void define_unit_ledger(py::module_ m);

// Batch registration, operations of UnitLedger (batch.cpp).
py::list check_duplicates(py::object self, py::object devices);
py::object create_batch(py::object self, py::object devices_create, py::object chunk_size,
                        py::object stop_on_error);

}  // namespace aaa::unit_ledger
