// TunerFeedRenew: a box admitted before renews its session. The chain of session-cache
// records from its cached answer leads to its refresh token; the host issues a new access
// token on it, and the box answer is rebuilt and cached again as admission does.
#include "tunerfeed.hpp"

namespace aaa::tunerfeed {

namespace {

constexpr const char* kNotRenewed = "Could not renew session for mac: ";

void init_tunerfeed_renew(py::object self) {
  py::object parser = scope["reqparse"].attr("RequestParser")();
  self.attr("reqparse") = parser;
  py::object text = glue::builtin("str");
  parser.attr("add_argument")("rtoken", "type"_a = text, "location"_a = "args");
  parser.attr("add_argument")("mac", "type"_a = text, "location"_a = "args");
  scope["Resource"].attr("__init__")(self);
}

// The refresh-token id that the MAC's cached answer leads to: auth:mac:<mac> -> its `token`
// -> token:hashed:<token> -> the access token -> its record's `rt`. None when a link is
// missing or empty; an error on the way is logged (its text, at error level) and gives None.
py::object get_rtoken_for_mac_address(py::object, py::object mac_address) {
  return glue::guard(
      [&]() -> py::object {
        py::object cache = store("L8");
        py::object loads = scope["json"].attr("loads");
        py::object cached = cache.attr("get")(py::str(kBoxKeyPrefix) + py::str(mac_address));
        if (!truthy(cached)) return py::none();
        py::object token = loads(cached).attr("get")("token");
        if (!truthy(token)) return py::none();
        py::object access_token = cache.attr("get")(py::str("token:hashed:") + py::str(token));
        if (!truthy(access_token)) return py::none();
        py::object record = cache.attr("get")(access_token);
        if (!truthy(record)) return py::none();
        return loads(record)["rt"];
      },
      [](py::object error) -> py::object {
        scope["logging"].attr("error")(glue::text_of(error));
        return py::none();
      });
}

// POST ?mac=...: renews the session of the box and answers its new hashed token alone.
py::object post(py::object self, py::object DB) {
  return glue::guard(
      [&] {
        py::object mac = self.attr("reqparse").attr("parse_args")()["mac"];
        if (!truthy(mac)) return respond(400, "Missing mac address");

        py::object not_renewed = py::str(kNotRenewed) + py::str(mac);
        py::object rt = self.attr("_get_rtoken_for_mac_address")(mac);
        if (!truthy(rt)) return respond(404, not_renewed);
        py::object row = DB.attr("on")("RefreshToken").attr("query").attr("get")(rt);
        if (!truthy(row)) return respond(404, not_renewed);

        py::object renewed = scope["Auth"].attr("gen_access_token")(DB, row);
        py::object box_answer = answer_and_cache(mac, renewed).first;
        py::dict reply;
        reply["token"] = box_answer["token"];
        py::str body = scope["json"].attr("dumps")(reply);
        return respond(200, body);
      },
      [](py::object error) {
        if (is_a(error, "HTTPUserBlockedError")) return respond(403, "User blocked");
        if (is_a(error, "HTTPTooManySessionsError")) return respond(429, "Too Many Sessions");
        scope["logging"].attr("warning")(error);
        return respond(500);
      });
}

}  // namespace

void define_tunerfeed_renew(py::module_ m) {
  glue::ClassBuilder(m, "TunerFeedRenew", py::make_tuple(scope["Resource"]))
      .init(init_tunerfeed_renew)
      .def("options", options)
      .attr("post", glue::decorated_method(scope["with_db"], "post", post, "DB"_a))
      .def("_get_rtoken_for_mac_address", get_rtoken_for_mac_address, "mac_address"_a)
      .finish();
}

}  // namespace aaa::tunerfeed
