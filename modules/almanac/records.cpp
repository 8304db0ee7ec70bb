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

py::object make_guide_validator(py::handle epg) {
  py::dict holder;
  holder["model"] = epg.attr("__pydantic_core_schema__");
  py::dict model = copied(holder, "model", "model");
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
  model["schema"] = fields_schema;
  py::dict list;
  list["type"] = "list";
  list["items_schema"] = model;
  return glue::imported("pydantic_core", "SchemaValidator")(list);
}

}  // namespace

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
