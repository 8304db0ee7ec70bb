// Channel list assembly: the channels that a session's access token grants, read from the
// channel store, ordered by number and grouped under the stored category list.
#include "tunerfeed.hpp"

#include <string>
#include <vector>

namespace aaa::tunerfeed {

namespace {

// Keys walked per scan page; the GETs of one page go out in one pipeline.
constexpr int kScanCount = 1000;
constexpr const char* kChannelKeys = "ch:BZ*";

// The access token as it may appear in a log line: its first four characters at most.
std::string masked(py::handle token) {
  std::string text = py::str(token);
  std::size_t shown = text.size() >= 16 ? 4 : 0;
  return text.substr(0, shown) + "****";
}

// The channel records of one scan page, read in the page's order: one GET per key, sent
// in one pipeline; a key gone by then reads as None.
py::list read_page(py::handle channels, py::handle keys) {
  py::object pipeline = channels.attr("pipeline")("transaction"_a = false);
  py::object get = pipeline.attr("get");
  for (py::handle key : keys) call(get, key);
  return pipeline.attr("execute")();
}

}  // namespace

bool is_channel_allowed(py::handle channel, py::handle access_token) {
  if (!truthy(channel)) return false;
  if (!truthy(item(channel, names.live))) return false;
  // All three run, in this order, before the result is formed: a record without `gid` or a
  // token record without either list fails even when "*" is granted.
  bool is_full_channel = contains(item(access_token, names.chgids), names.star);
  py::object gid = item(channel, names.gid);
  bool existing_gid_channel = contains(item(access_token, names.chgids), gid);
  gid = item(channel, names.gid);
  bool allowed_fixed_channels = !contains(item(access_token, names.chgids_fixeds_not_granted), gid);
  return is_full_channel || (existing_gid_channel && allowed_fixed_channels);
}

// The granted live channel records, in ascending order of `number` as stored (a stable
// sort). Every `ch:BZ*` key is walked with the incremental scan and read once; nothing is
// kept between calls. No access-token record: an error line and an empty list.
py::list access_token_channels(py::handle t) {
  py::object stored = store("L8").attr("get")(t);
  if (!truthy(stored)) {
    glue::log::error("Access token of value '%s' not found", masked(t));
    return py::list();
  }
  py::object loads = scope["json"].attr("loads");
  py::object access_token = loads(stored);

  py::object channels = store("GBROKER");
  py::object scan = channels.attr("scan");
  py::list granted;
  py::object cursor = py::int_(0);
  do {
    py::object page = scan(cursor, "match"_a = kChannelKeys, "count"_a = kScanCount);
    cursor = page[py::int_(0)];
    py::object keys = page[py::int_(1)];
    if (py::len(keys) == 0) continue;
    for (py::handle value : read_page(channels, keys)) {
      if (!truthy(value)) continue;
      py::object record = call(loads, value);
      if (is_channel_allowed(record, access_token)) append(granted, record);
    }
  } while (truthy(cursor));

  py::object by_number = glue::imported("operator", "itemgetter")(py::handle(names.number));
  granted.attr("sort")("key"_a = by_number);
  return granted;
}

py::object to_channel(py::handle ch) {
  py::object uid = item(ch, names.uid);
  py::object name = item(ch, names.name);
  py::object number = item(ch, names.number);
  py::object rating = item(ch, names.rating);
  py::object categories = item(ch, names.categories);
  py::bool_ is_adult(rating.equal(py::int_(18)));
  // Channel(id, name, number, is_adult, categories), the fields in order.
  return call(scope["Channel"], uid, name, py::str(number), is_adult, categories);
}

// Category name -> the entries of its channels, in the stored category order and the given
// channel order; categories without channels are left out, and a later category of the
// same name replaces an earlier one. An entry is the channel without its `categories`, a
// new mapping per occurrence.
py::dict create_categories(py::handle channels) {
  py::object stored = store("GBROKER").attr("get")("categories");
  if (!truthy(stored)) glue::raise_error(PyExc_Exception, "Categories not found");
  py::object category_list = scope["json"].attr("loads")(stored);

  // Per channel, read when first needed: its category ids, and its entry once it is listed.
  std::vector<py::object> listed;
  for (py::handle channel : channels) listed.push_back(py::reinterpret_borrow<py::object>(channel));
  std::vector<py::object> category_ids(listed.size());
  std::vector<py::object> entries(listed.size());

  py::dict response_categories;
  for (py::handle category : category_list) {
    py::object name = item(category, names.name);
    py::list members;
    response_categories[name] = members;
    if (!listed.empty()) {
      py::object id = item(category, names.id);
      for (std::size_t i = 0; i < listed.size(); ++i) {
        if (!category_ids[i]) category_ids[i] = listed[i].attr(py::handle(names.categories));
        if (!contains(category_ids[i], id)) continue;
        if (!entries[i]) {
          py::dict entry;
          for (PyObject* field : {names.id, names.name, names.number, names.is_adult}) {
            entry[py::handle(field)] = listed[i].attr(py::handle(field));
          }
          entries[i] = entry;
        }
        PyObject* copy = PyDict_Copy(entries[i].ptr());
        if (copy == nullptr) throw py::error_already_set();
        append(members, py::reinterpret_steal<py::object>(copy));
      }
    }
    if (members.empty() && PyDict_DelItem(response_categories.ptr(), name.ptr()) < 0) {
      throw py::error_already_set();
    }
  }
  return response_categories;
}

// A channel as the box answer lists it.
void define_channels(py::module_ m) {
  py::object text = glue::builtin("str");
  py::object id_list = scope["List"][glue::builtin("int")];
  glue::ClassBuilder(m, "Channel")
      .field("id", text)
      .field("name", text)
      .field("number", text)
      .field("is_adult", glue::builtin("bool"))
      .field("categories", scope["Optional"][id_list])
      .as_dataclass()
      .finish();

  glue::def_function(m, "to_channel", to_channel, "ch"_a);
  glue::def_function(m, "create_categories", create_categories, "channels"_a);
  glue::def_function(m, "access_token_channels", access_token_channels, "t"_a);
  glue::def_function(m, "is_channel_allowed", is_channel_allowed, "channel"_a, "access_token"_a);
}

}  // namespace aaa::tunerfeed
