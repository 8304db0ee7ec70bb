// PATCH of APIEmailConfirmation: applies the address that a mailed code confirms, to the
// account, the video-on-demand service and the storefront.
#include "postdesk.hpp"

namespace aaa::postdesk {

namespace {

constexpr const char* kInvalidLink = "Link inválido. Não foi possível validar seu email.";
constexpr const char* kAddressTaken = "E-mail já utilizado. Não foi possível validar seu email.";
constexpr const char* kNotValidated = "Não foi possível validar seu email.";

// A server error of an outside service stops the change; any other answer lets it go on.
bool server_error(py::handle response) {
  int status = response.attr("status_code").cast<int>();
  return status >= 500 && status <= 599;
}

// Characters besides letters, digits and "-._~" that stand unescaped in a path segment
// (RFC 3986 pchar: the sub-delims, ":" and "@"). "/", "?", "#", "%", blanks and characters
// outside ASCII are percent-encoded in UTF-8.
constexpr const char* kSegmentSafe = "!$&'()*+,;=:@";

// The profile update at the video-on-demand service, under the new address as one path
// segment: an ordinary address passes unchanged.
py::object update_profile(py::handle domain, py::handle old_email, py::handle new_email) {
  py::object segment = scope["quote"](new_email, "safe"_a = kSegmentSafe);
  py::object url = scope["VOD"].attr("get_url")() + py::str("profile-vod/") + segment;
  py::dict headers;
  if (!domain.is_none()) headers["Domain"] = domain;
  py::dict body;
  body["old_email"] = old_email;
  return glue::http::put(url, http_timeout(), "json"_a = body, "headers"_a = headers);
}

// The e-mail change at the storefront; an account without an address sends "None".
py::object change_storefront_email(py::handle host, py::handle old_email, py::handle new_email) {
  std::string url = storefront_url();
  url += "providerUrl=" + glue::quote_segment(host);
  url += "&oldMail=" + glue::quote_segment(py::str(old_email));
  url += "&newmail=" + glue::quote_segment(new_email);
  return glue::http::put(py::str(url), http_timeout());
}

py::object rows_of(py::handle DB, const char* model) {
  return DB.attr("on")(model).attr("query");
}

}  // namespace

py::object patch(py::object self, py::object DB) {
  return glue::guard(
      [&]() -> py::object {
        py::object args = self.attr("reqparse").attr("parse_args")();
        py::object code = args["hash"];
        py::object domain = request_header("Domain");
        py::object host = request_header("Host");
        require_public_host(domain, host);

        py::object record =
            rows_of(DB, "HashEmailValidation").attr("filter_by")("hash"_a = code).attr("first")();
        if (record.is_none()) return answer(404, py::str(kInvalidLink));
        py::object account_id = record.attr("acc_id");
        py::object new_email = record.attr("email");
        py::object holder =
            rows_of(DB, "Account").attr("filter_by")("email"_a = new_email).attr("first")();
        if (!holder.is_none() && py::object(holder.attr("id")).not_equal(account_id)) {
          return answer(400, py::str(kAddressTaken));
        }

        // The link is spent from here on, whatever follows.
        py::object session = DB.attr("session");
        session.attr("delete")(record);
        session.attr("commit")();

        py::object account = rows_of(DB, "Account").attr("get")(account_id);
        py::object old_email = account.attr("email");
        if (old_email.not_equal(new_email)) {
          if (server_error(update_profile(domain, old_email, new_email))) {
            return answer(500, py::str(kNotValidated));
          }
          if (server_error(change_storefront_email(host, old_email, new_email))) {
            return answer(500, py::str(kNotValidated));
          }
        }

        account.attr("email") = new_email;
        account.attr("validated_email") = true;
        account.attr("managerurl") = host;
        session.attr("commit")();
        return py::int_(200);
      },
      [](py::object error) -> py::object {
        report("APIEmailConfirmation PATCH except", error);
        return answer(400, py::str(kNotValidated));
      });
}

}  // namespace aaa::postdesk
