// The box answer: built from the admission data by channel list assembly and guide
// attachment, sent to the box as JSON text and cached without its parental password.
#include "tunerfeed.hpp"

#include <string>

namespace aaa::tunerfeed {

namespace {

constexpr const char* kAnswerFields[] = {"hour", "parpass", "token", "lifetime", "categories"};

PyObject* interned(const char* text) {
  PyObject* name = PyUnicode_InternFromString(text);
  if (name == nullptr) throw py::error_already_set();
  return name;
}

// The mapping as JSON text the way json.dumps writes it with its defaults, and the same
// text without the member `parpass`: each member's value is encoded once.
std::pair<py::str, py::str> serialise(const py::dict& answer) {
  std::string body = "{";
  std::string cached = "{";
  for (auto [name, value] : answer) {
    std::string member;
    if (!glue::json_write(name, member) || !(member += ": ", glue::json_write(value, member))) {
      py::object dumps = glue::getattr(scope["json"_id], "dumps"_id);
      member = py::str(glue::call(dumps, name)).cast<std::string>() + ": " +
               py::str(glue::call(dumps, value)).cast<std::string>();
    }
    body += (body.size() > 1 ? ", " : "") + member;
    if (!name.equal(py::handle(names.parpass))) cached += (cached.size() > 1 ? ", " : "") + member;
  }
  body += "}";
  cached += "}";
  return {py::str(body), py::str(cached)};
}

}  // namespace

void intern_names() {
  names = Names{
      interned("live"),
      interned("gid"),
      interned("chgids"),
      interned("chgids_fixeds_not_granted"),
      interned("uid"),
      interned("name"),
      interned("number"),
      interned("rating"),
      interned("categories"),
      interned("id"),
      interned("is_adult"),
      interned("epg"),
      interned("parpass"),
      interned("to_response"),
      interned("*"),
      py::make_tuple(py::handle(interned("channel_id")), py::handle(interned("start")),
                     py::handle(interned("end")))
          .release()
          .ptr(),
  };
}

std::pair<py::object, py::str> answer_and_cache(py::handle mac, py::handle data) {
  py::object admission = py::reinterpret_borrow<py::object>(data);
  py::list channels;
  for (py::handle record : access_token_channels(admission["token"])) {
    channels.append(to_channel(record));
  }
  py::str hour = local_time_text();
  py::object parpass = admission["plain_parpass"];
  py::object token = admission["access_token_hashed"];
  py::dict categories = create_categories(channels);
  py::object lifetime = admission["lifetime"];
  py::object record =
      scope["TunerFeedResponse"]("hour"_a = hour, "parpass"_a = parpass, "token"_a = token,
                                 "lifetime"_a = lifetime, "categories"_a = categories);

  py::dict fields;
  for (const char* field : kAnswerFields) fields[field] = record.attr(field);
  py::dict answer = update_auth_response_with_epg(fields);
  auto [body, cached] = serialise(answer);
  store("L8").attr("set")(py::str(kBoxKeyPrefix) + py::str(mac), cached,
                          "ex"_a = answer["lifetime"]);
  return {answer, body};
}

// The box answer's record: its fields in the order of the JSON object.
void define_tunerfeed_response(py::module_ m) {
  py::object text = glue::builtin("str");
  glue::ClassBuilder(m, "TunerFeedResponse")
      .field("hour", text)
      .field("parpass", text)
      .field("token", text)
      .field("lifetime", glue::builtin("int"))
      .field("categories", scope["Dict"][py::make_tuple(text, scope["List"])])
      .as_dataclass()
      .finish();
}

}  // namespace aaa::tunerfeed
