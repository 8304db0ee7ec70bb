// TunerFeed: a box is admitted by its MAC address and answered with its tokens, its
// parental password and its channels with their guide.
#include "tunerfeed.hpp"

namespace aaa::tunerfeed {

namespace {

constexpr const char* kDefaultDomain = "localhost";

// The request's organisation: its "Domain" header (an empty one included), else the
// default organisation.
py::object request_domain() {
  py::object domain = scope["request"].attr("headers").attr("get")("Domain");
  if (!domain.is_none()) return domain;
  return glue::setting("DEFAULT_DOMAIN", py::str(kDefaultDomain));
}

// Built per request, with the request's database handle (with_db).
void init_tunerfeed(py::object self, py::object DB) {
  py::object parser = scope["reqparse"].attr("RequestParser")();
  self.attr("reqparse") = parser;
  py::object text = glue::builtin("str");
  parser.attr("add_argument")("mac", "type"_a = text, "location"_a = "args");
  parser.attr("add_argument")("version", "type"_a = text, "location"_a = "args");

  py::object device_broker = scope["DeviceBroker"](request_domain());
  py::object device_repository = scope["DeviceRepository"](DB);
  py::object account_repository = scope["AccountRepository"](DB);
  self.attr("unit_ledger") = scope["UnitLedger"](device_broker, device_repository);
  py::object subscription_repository = scope["SubscriptionRepository"](DB);
  py::object default_subscription_repository = scope["DefaultSubscriptionRepository"](DB);
  self.attr("account_service") = scope["AccountService"](
      account_repository, subscription_repository, default_subscription_repository);
  scope["Resource"].attr("__init__")(self);
}

// GET ?mac=...: admits the box's account and answers the box answer with the status that
// the admission gave. Without a MAC: 401 before any look-up.
py::object get(py::object self, py::object DB) {
  py::object arguments = self.attr("reqparse").attr("parse_args")();
  py::object mac = arguments["mac"];
  if (!truthy(mac)) return respond(401);

  return glue::guard(
      [&] {
        py::object device = self.attr("unit_ledger").attr("find_by_mac_address")(mac);
        if (py::object(device.attr("status")).not_equal(py::str("active"))) {
          glue::raise_error(PyExc_Exception, "Device is not active");
        }
        py::object account =
            self.attr("account_service").attr("find_account_by_device_id")(device.attr("id"));
        py::object admission = scope["Auth"].attr("auth_account")(DB, account);
        py::str body = answer_and_cache(mac, admission["data"]).second;
        return build_response(body, admission["status"], py::str("application/json"));
      },
      [](py::object error) {
        if (is_a(error, "HTTPUserBlockedError")) return respond(403, "User blocked");
        if (is_a(error, "HTTPTooManySessionsError")) return respond(429, "Too Many Sessions");
        scope["logging"].attr("warning")(error);
        return respond(401);
      });
}

}  // namespace

void define_tunerfeed(py::module_ m) {
  py::object with_db = scope["with_db"];
  glue::ClassBuilder(m, "TunerFeed", py::make_tuple(scope["Resource"]))
      .attr("__init__", glue::decorated_method(with_db, "__init__", init_tunerfeed, "DB"_a))
      .attr("get", glue::decorated_method(with_db, "get", get, "DB"_a))
      .def("options", options)
      .finish();
}

}  // namespace aaa::tunerfeed
