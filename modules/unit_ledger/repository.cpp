// Device rows through the host's database handle. Every result is a Device record built from
// the schema's dump of the row; rows never leave the repository. Each write commits at once.
#include "unit_ledger.hpp"

namespace aaa::unit_ledger {

namespace {

py::object device_rows(py::object self) {
  py::object models = glue::call_method(glue::getattr(self, "DB"_id), "on"_id, "Device"_id);
  return glue::getattr(models, "query"_id);
}

// Dumps one row through the single-row schema and hands the mapping to the mapper, so the row
// object itself is not passed on to the caller.
py::object device_of(py::object self, py::handle row) {
  py::object dumped = glue::call_method(glue::getattr(self, "schema_one"_id), "dump"_id, row);
  return glue::call_method(glue::getattr(self, "device_mapper"_id), "from_schema_to_device"_id,
                           dumped);
}

// The first row whose `column` (an interned name) equals `value` as a Device, or None.
py::object find_one(py::object self, py::handle column, py::object value) {
  // The tuple takes its own reference to the name and comes back as a new reference, which
  // reinterpret_steal below takes over; a null means a Python error is already set.
  PyObject* names = PyTuple_Pack(1, column.ptr());
  if (names == nullptr) throw py::error_already_set();
  py::object keywords = py::reinterpret_steal<py::object>(names);
  py::object filter_by = glue::getattr(device_rows(self), "filter_by"_id);
  // The call passes no positional arguments and one keyword, so for "id" and 7 it equals
  // filter_by(id=7). The leading null is a spare slot: the offset flag lets the callee overwrite
  // it for a while, for instance to put a bound method's self in front without copying the array.
  PyObject* arguments[] = {nullptr, value.ptr()};
  py::object rows = glue::detail::checked(PyObject_Vectorcall(
      filter_by.ptr(), arguments + 1, 0 | PY_VECTORCALL_ARGUMENTS_OFFSET, keywords.ptr()));
  py::object row = glue::call_method(rows, "first"_id);
  if (!found(row)) return py::none();
  return device_of(self, row);
}

// Runs a write that ends with a commit. When any step fails, the session is rolled back
// before the error goes on, so that the session can take the next write.
template <class Write>
void write_through(py::object session, Write&& write) {
  // Catches everything, so a C++ exception rolls back just as a Python error does. If the rollback
  // itself fails, its error replaces the first one.
  try {
    write();
  } catch (...) {
    session.attr("rollback")();
    throw;
  }
}

// Keeps two schemas because a dump of many rows gives a list while a dump of one row gives a
// single mapping; all uses the first, device_of the second.
void init_device_repository(py::object self, py::object DB) {
  self.attr("DB") = DB;
  self.attr("schema_many") = scope["DeviceSchema"]("many"_a = true);
  self.attr("schema_one") = scope["DeviceSchema"]("many"_a = false);
  self.attr("device_mapper") = scope["DeviceMapper"]();
}

py::object all(py::object self) {
  py::object rows = device_rows(self).attr("all")();
  return self.attr("device_mapper")
      .attr("to_device_list")(self.attr("schema_many").attr("dump")(rows));
}

py::object find_by_mac_address(py::object self, py::object mac_address) {
  return find_one(self, "mac_address"_id, mac_address);
}

py::object find_by_id(py::object self, py::object id) {
  return find_one(self, "id"_id, id);
}

py::object find_by_sn(py::object self, py::object sn) {
  return find_one(self, "serial_number"_id, sn);
}

py::object save(py::object self, py::object device_data) {
  py::object fields = self.attr("device_mapper").attr("from_device_create_to_dict")(device_data);
  py::object DB = self.attr("DB");
  // Every dumped field goes to the row's constructor, None included, unlike update, which skips
  // None.
  py::object row = glue::call_with_mapping(DB.attr("Device"), fields);
  py::object session = DB.attr("session");
  write_through(session, [&] {
    session.attr("add")(row);
    session.attr("commit")();
  });
  // Dumped only after the commit: Device requires an id, and the creation input has none to give.
  return device_of(self, row);
}

// The row is looked up before the guarded write, so an unknown identifier raises a ValueError
// without touching the session.
py::object update(py::object self, py::object device_id, py::object device_data) {
  py::object row = device_rows(self).attr("filter_by")("id"_a = device_id).attr("first")();
  if (!found(row)) glue::raise_value_error(kDeviceNotFound);

  py::object session = self.attr("DB").attr("session");
  write_through(session, [&] {
    py::dict values = device_data.attr("model_dump")();
    for (auto [name, value] : values) {
      // None leaves the column as it was, but an empty string is written.
      if (!value.is_none()) py::setattr(row, name, value);
    }
    // Set after the loop, so it overrides an updated_at in the input. Whole seconds are kept:
    // 12:30:45.678 becomes 12:30:45.
    row.attr("updated_at") = scope["datetime"].attr("now")().attr("replace")("microsecond"_a = 0);
    session.attr("commit")();
  });
  // Reads the row again, so the returned record shows what the database stored.
  session.attr("refresh")(row);
  return device_of(self, row);
}

// Returns the deleted device's record, or None without any commit when no row has the identifier.
py::object delete_device(py::object self, py::object id) {
  py::object row = device_rows(self).attr("filter_by")("id"_a = id).attr("first")();
  if (!found(row)) return py::none();

  py::object session = self.attr("DB").attr("session");
  write_through(session, [&] {
    session.attr("delete")(row);
    session.attr("commit")();
  });
  return device_of(self, row);
}

}  // namespace

// The constructor looks up DeviceSchema and DeviceMapper when an instance is made, so the mapper
// may be defined after this class. The Python name "delete" is a C++ keyword, hence delete_device.
void define_device_repository(py::module_ m) {
  glue::ClassBuilder(m, "DeviceRepository")
      .init(init_device_repository, "DB"_a)
      .def("all", all)
      .def("find_by_mac_address", find_by_mac_address, "mac_address"_a)
      .def("find_by_id", find_by_id, "id"_a)
      .def("find_by_sn", find_by_sn, "sn"_a)
      .def("save", save, "device_data"_a)
      .def("update", update, "device_id"_a, "device_data"_a)
      .def("delete", delete_device, "id"_a)
      .finish();
}

}  // namespace aaa::unit_ledger
