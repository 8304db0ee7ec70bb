// APIEmailConfirmation: POST mails a confirmation link for an address, GET tells whether the
// account's address is confirmed; PATCH, which applies a confirmed address, is in change.cpp.
// The account is found through the access token's record in the session cache.
#include "postdesk.hpp"

namespace aaa::postdesk {

namespace {

constexpr const char* kDefaultLanguage = "pt";

void init_api_email_confirmation(py::object self) {
  py::object parser = scope["reqparse"].attr("RequestParser")();
  for (const char* name : {"email", "hash", "lang", "t"}) {
    parser.attr("add_argument")(name, "required"_a = false, "location"_a = "args");
  }
  self.attr("reqparse") = parser;
  scope["Resource"].attr("__init__")(self);
}

// SHA-512 in hexadecimal of the address, the UTC time and a fraction in [0, 1) from the
// operating system's random source, so that a code cannot be guessed from the time.
py::object confirmation_code(py::object email) {
  py::object now = scope["datetime"].attr("now")(scope["pytz"].attr("utc"));
  py::object fraction = scope["secrets"].attr("SystemRandom")().attr("random")();
  py::object text = email + py::str(now) + py::str(fraction);
  return scope["hashlib"].attr("sha512")(text.attr("encode")("utf-8")).attr("hexdigest")();
}

// The address to confirm: one bare address (addr-spec) that the mailer sends to as it
// stands. The standard library's reading of it, written back, must give the text itself, so
// a display name, angle brackets, a comment, a blank around it or a second address is
// refused; what the mailer would refuse (a quoted blank or "@") is refused here, before the
// record is stored.
py::object bare_address(py::object email) {
  glue::as_text(email, "the e-mail address");
  bool bare = false;
  try {
    py::object written = scope["Address"]("addr_spec"_a = email).attr("addr_spec");
    bare = written.equal(email) && email.equal(mail_recipient(email)[1]);
  } catch (py::error_already_set& error) {
    if (!error.matches(PyExc_Exception)) throw;
  }
  if (!bare) glue::raise_value_error("the e-mail address must be one bare address");
  return email;
}

py::object rows_of(py::handle DB, const char* model) {
  return DB.attr("on")(model).attr("query");
}

py::object post(py::object self, py::object DB) {
  return glue::guard(
      [&]() -> py::object {
        py::object args = self.attr("reqparse").attr("parse_args")();
        py::object token = args["t"];
        if (!truthy(token)) return answer(400, py::str("Missing token"));

        py::object stored = scope["Broker"].attr("L8").attr("get")(token);
        if (!truthy(stored)) return answer(400, py::str("Invalid token"));
        py::object json = scope["json"];
        py::object access;
        try {
          access = json.attr("loads")(stored);
        } catch (py::error_already_set& error) {
          if (!error.matches(json.attr("JSONDecodeError"))) throw;
          return answer(400, py::str("Invalid token format"));
        }
        py::object rt = access.attr("get")("rt");
        if (!truthy(rt)) return answer(400, py::str("Invalid refresh token"));

        py::object refresh_token =
            rows_of(DB, "RefreshToken").attr("filter_by")("token"_a = rt).attr("first")();
        if (refresh_token.is_none()) return answer(400, py::str("Refresh token not found"));
        py::object account =
            rows_of(DB, "Account").attr("with_parent")(refresh_token).attr("first")();
        if (account.is_none()) return answer(400, py::str("Account not found"));

        py::object language = args["lang"];
        if (language.is_none()) language = py::str(kDefaultLanguage);
        py::object domain = require_public_host(request_header("Domain"), request_header("Host"));
        py::object email = bare_address(args["email"]);

        // The account's pending confirmations give way to the new one, in one commit.
        py::object session = DB.attr("session");
        py::object account_id = account.attr("id");
        py::object pending =
            rows_of(DB, "HashEmailValidation").attr("filter_by")("acc_id"_a = account_id);
        for (py::handle earlier : pending.attr("all")()) session.attr("delete")(earlier);

        py::object code = confirmation_code(email);
        py::object created_at = scope["datetime"].attr("now")(scope["pytz"].attr("utc"));
        session.attr("add")(DB.attr("HashEmailValidation")("acc_id"_a = account_id, "hash"_a = code,
                                                           "email"_a = email,
                                                           "created_at"_a = created_at));
        session.attr("commit")();

        scope["Email"]("domain"_a = domain).attr("sendValidationLink")(email, code, language);
        return answer(200);
      },
      [](py::object error) -> py::object {
        report("APIEmailConfirmation POST except", error);
        return answer(400, py::str(error));
      });
}

// Through the module's own handle `DB`, as GET is not wrapped by with_db.
py::object get(py::object) {
  return glue::guard(
      []() -> py::object {
        py::object token = scope["request"].attr("args").attr("get")("t");
        py::object stored = scope["Broker"].attr("L8").attr("get")(token);
        py::object rt = scope["json"].attr("loads")(stored)["rt"];

        py::object DB = scope["DB"];
        py::object refresh_token =
            rows_of(DB, "RefreshToken").attr("filter_by")("token"_a = rt).attr("first")();
        if (refresh_token.is_none()) glue::raise_value_error("Refresh token not found");
        py::object account =
            rows_of(DB, "Account").attr("with_parent")(refresh_token).attr("first")();
        if (account.is_none()) glue::raise_value_error("Account not found");

        if (truthy(account.attr("validated_email"))) return py::int_(200);
        return answer(404);
      },
      [](py::object error) -> py::object {
        report("APIEmailConfirmation GET except", error);
        return answer(400);
      });
}

}  // namespace

void define_api_email_confirmation(py::module_ m) {
  py::object with_db = scope["with_db"];
  glue::ClassBuilder(m, "APIEmailConfirmation", py::make_tuple(scope["Resource"]))
      .init(init_api_email_confirmation)
      .attr("post", glue::decorated_method(with_db, "post", post, "DB"_a))
      .attr("patch", glue::decorated_method(with_db, "patch", patch, "DB"_a))
      .def("get", get)
      .finish();
}

}  // namespace aaa::postdesk
