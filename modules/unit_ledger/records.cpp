// The data side of the registry: the validated device records, the row schema that renders
// device rows as mappings, and the mapper between the two.
#include "unit_ledger.hpp"

namespace aaa::unit_ledger {

namespace {

constexpr const char* kTextFields[] = {"mac_address", "serial_number", "status",
                                       "created_at",  "updated_at",    "deleted_at"};
constexpr const char* kSchemaFields[] = {"id",         "mac_address", "serial_number", "status",
                                         "created_at", "updated_at",  "deleted_at"};

// DeviceBase: the six optional text fields of a box; times are text as the schema renders
// them. Device adds the required row identifier; DeviceCreate, the input of creation and
// update, makes MAC address, serial number and status plain text, empty by default.
void define_device_base(py::module_ m) {
  glue::ClassBuilder base(m, "DeviceBase", py::make_tuple(scope["BaseModel"]));
  for (const char* name : kTextFields)
    base.field(name, glue::optional(glue::builtin("str")), py::none());
  base.finish();
}

void define_device(py::module_ m) {
  glue::ClassBuilder(m, "Device", py::make_tuple(scope["DeviceBase"]))
      .field("id", glue::builtin("int"))
      .finish();
}

void define_device_create(py::module_ m) {
  py::object text = glue::builtin("str");
  glue::ClassBuilder(m, "DeviceCreate", py::make_tuple(scope["DeviceBase"]))
      .field("mac_address", text, py::str(""))
      .field("serial_number", text, py::str(""))
      .field("status", text, py::str(""))
      .finish();
}

// A new Device built with the dumped row's members as named values.
py::object from_schema_to_device(py::object, py::object device) {
  return glue::call_with_mapping(scope["Device"_id], device);
}

py::list to_device_list(py::object self, py::object dict_list) {
  py::list devices;
  for (py::handle row : dict_list) devices.append(self.attr("from_schema_to_device")(row));
  return devices;
}

py::object from_device_to_dict(py::object, py::object device) {
  return device.attr("model_dump")();
}

py::list to_dict_list(py::object self, py::object device_list) {
  py::list mappings;
  for (py::handle device : device_list) mappings.append(self.attr("from_device_to_dict")(device));
  return mappings;
}

py::object from_device_create_to_dict(py::object, py::object device_create) {
  return device_create.attr("model_dump")();
}

py::dict to_return_batch(py::object, py::object total_received, py::object created,
                         py::object errors) {
  py::dict result;
  result["total_received"] = total_received;
  result["created"] = created;
  result["errors"] = errors;
  return result;
}

}  // namespace

void define_device_records(py::module_ m) {
  define_device_base(m);
  define_device(m);
  define_device_create(m);
}

// The row schema: dumps device rows (`many` true) or one row to mappings of the seven
// members, date-times as text.
void define_device_schema(py::module_ m) {
  py::tuple fields(std::size(kSchemaFields));
  for (std::size_t i = 0; i < std::size(kSchemaFields); ++i) fields[i] = py::str(kSchemaFields[i]);
  py::object meta =
      glue::ClassBuilder(m, "Meta").nested_in("DeviceSchema").attr("fields", fields).finish();
  glue::ClassBuilder(m, "DeviceSchema", py::make_tuple(scope["MARSH"].attr("Schema")))
      .attr("Meta", meta)
      .finish();
}

void define_device_mapper(py::module_ m) {
  glue::ClassBuilder(m, "DeviceMapper")
      .def("from_schema_to_device", from_schema_to_device, "device"_a)
      .def("to_device_list", to_device_list, "dict_list"_a)
      .def("from_device_to_dict", from_device_to_dict, "device"_a)
      .def("to_dict_list", to_dict_list, "device_list"_a)
      .def("from_device_create_to_dict", from_device_create_to_dict, "device_create"_a)
      .def("to_return_batch", to_return_batch, "total_received"_a, "created"_a, "errors"_a)
      .finish();
}

}  // namespace aaa::unit_ledger
