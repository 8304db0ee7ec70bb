// The guide entry and the guide query.
#include "almanac.hpp"

#include <stdexcept>

namespace aaa::almanac {

namespace {

// Seconds since the Unix epoch, the fraction dropped; a date-time without zone is local time.
py::int_ epoch_seconds(py::handle moment) {
  return py::int_(glue::call_method(moment, "timestamp"_id));
}

// The entry as set-top boxes receive it.
py::dict to_response(py::object self, py::args args, py::kwargs kwargs) {
  py::object dump = glue::getattr(self, "model_dump"_id)(*args, **kwargs);
  py::dict response;
  response["titulo"_id] = dump["title"_id];
  response["fecha_ini"_id] = epoch_seconds(dump["start"_id]);
  response["fecha_fin"_id] = epoch_seconds(dump["end"_id]);
  return response;
}

// A copy of the mapping `schema[key]`, which must have the member "type" equal to `type`.
py::dict copied(py::handle schema, const char* key, const char* type) {
  py::object part = schema[key];
  if (!py::isinstance<py::dict>(part)) throw std::invalid_argument("unexpected schema");
  py::dict copy = py::reinterpret_borrow<py::dict>(part).attr("copy")();
  if (type != nullptr && !py::str(type).equal(copy.attr("get")("type"))) {
    throw std::invalid_argument("unexpected schema");
  }
  return copy;
}

// The model's own field validation (its "model-fields" schema, with its config), `end` read
// from the member `stop`, over a list. It answers, per element, the field values, the extra
// values and the names set, which `assembled_entries` turns into records.
py::object make_guide_validator(py::handle epg) {
  py::object post_init = py::getattr(epg, "__pydantic_post_init__", py::none());
  py::object private_attributes = py::getattr(epg, "__private_attributes__", py::dict());
  if (!post_init.is_none() || py::len(private_attributes) != 0) {
    throw std::invalid_argument("a record with its own set-up");
  }
  py::dict holder;
  holder["model"] = epg.attr("__pydantic_core_schema__");
  py::dict model = copied(holder, "model", "model");
  for (const char* own : {"custom_init", "root_model", "post_init"}) {
    if (glue::truthy(model.attr("get")(own))) throw std::invalid_argument("its own set-up");
  }
  py::dict fields_schema = copied(model, "schema", "model-fields");
  py::dict fields = copied(fields_schema, "fields", nullptr);
  if (py::len(fields) != 3 || !fields.contains("title") || !fields.contains("start") ||
      !fields.contains("end")) {
    throw std::invalid_argument("unexpected schema");
  }
  py::dict end = copied(fields, "end", "model-field");
  end["validation_alias"] = "stop";
  fields["end"] = end;
  fields_schema["fields"] = fields;
  py::dict list;
  list["type"] = "list";
  list["items_schema"] = fields_schema;
  py::object config = model.attr("get")("config");
  return glue::imported("pydantic_core", "SchemaValidator")(list, config);
}

}  // namespace

py::object assembled_entries(py::handle epg, py::handle validated) {
  // As pydantic builds a validated record: a new instance whose __dict__, extra values,
  // names set and private values are set as attributes of the object itself.
  auto* type = reinterpret_cast<PyTypeObject*>(epg.ptr());
  py::tuple nothing;
  const Py_ssize_t count = PyList_GET_SIZE(validated.ptr());
  py::list entries(count);
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* parts = PyList_GET_ITEM(validated.ptr(), i);
    if (!PyTuple_Check(parts) || PyTuple_GET_SIZE(parts) != 3) {
      throw std::invalid_argument("unexpected validation result");
    }
    py::object entry = glue::detail::checked(type->tp_new(type, nothing.ptr(), nullptr));
    PyObject* values[] = {PyTuple_GET_ITEM(parts, 0), PyTuple_GET_ITEM(parts, 1),
                          PyTuple_GET_ITEM(parts, 2), Py_None};
    py::handle names[] = {"__dict__"_id, "__pydantic_extra__"_id, "__pydantic_fields_set__"_id,
                          "__pydantic_private__"_id};
    for (int k = 0; k < 4; ++k) {
      if (PyObject_GenericSetAttr(entry.ptr(), names[k].ptr(), values[k]) != 0) {
        throw py::error_already_set();
      }
    }
    PyList_SET_ITEM(entries.ptr(), i, entry.release().ptr());
  }
  return entries;
}

py::object guide_validator(py::handle epg) {
  // One class and its validator, kept until the interpreter exits.
  static PyObject* made_for = nullptr;
  static PyObject* validator = nullptr;
  if (epg.ptr() != made_for) {
    py::object made = glue::guard([&] { return make_guide_validator(epg); },
                                  [](py::object) { return py::none().cast<py::object>(); });
    Py_XDECREF(made_for);
    Py_XDECREF(validator);
    made_for = epg.inc_ref().ptr();
    validator = made.release().ptr();
  }
  return py::reinterpret_borrow<py::object>(validator);
}

// One programme of a channel's guide.
void define_epg(py::module_ m) {
  py::object moment = scope["datetime"].attr("datetime");
  glue::ClassBuilder(m, "Epg", py::make_tuple(scope["BaseModel"]))
      .field("title", glue::builtin("str"))
      .field("start", moment)
      .field("end", moment)
      .methods_after_creation()
      .def("to_response", to_response)
      .finish();
}

// A guide query: a channel and a window of local wall-clock times "%Y-%m-%d %H:%M:%S".
void define_epg_for_channel_dto(py::module_ m) {
  py::object text = glue::builtin("str");
  glue::ClassBuilder(m, "EpgForChannelDTO", py::make_tuple(scope["BaseModel"]))
      .field("channel_id", text)
      .field("start", text)
      .field("end", text)
      .finish();
}

}  // namespace aaa::almanac
