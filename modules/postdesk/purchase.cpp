// APIEmailPurchase: mails a purchase link for a video-on-demand title to a subscriber whose
// user name belongs to an account.
#include "postdesk.hpp"

namespace aaa::postdesk {

namespace {

constexpr const char* kDefaultLanguage = "pt";

void init_api_email_purchase(py::object self) {
  py::object parser = scope["reqparse"].attr("RequestParser")();
  for (const char* name : {"providerUrl", "user", "email", "movie_name", "vantix"}) {
    parser.attr("add_argument")(name, "required"_a = true);
  }
  parser.attr("add_argument")("lang", "required"_a = false);
  self.attr("reqparse") = parser;
  scope["Resource"].attr("__init__")(self);
}

// The request as the parser reads it: the host's reading of the JSON body, None when there is
// none that can be read (the parser would refuse a request that is not JSON), then the query
// string and form fields.
py::object parser_view() {
  return glue::imported("types", "SimpleNamespace")("json"_a = scope["json_body"](),
                                                    "values"_a = scope["request"].attr("values"));
}

py::object post(py::object self, py::object DB) {
  return glue::guard(
      [&]() -> py::object {
        py::object args = self.attr("reqparse").attr("parse_args")("req"_a = parser_view());
        py::object domain = require_public_host(request_header("Domain"), request_header("Host"));

        py::object account = DB.attr("on")("Account")
                                 .attr("query")
                                 .attr("filter_by")("username"_a = args["user"])
                                 .attr("first")();
        if (account.is_none()) return answer(404);

        py::object language = args["lang"];
        if (language.is_none()) language = py::str(kDefaultLanguage);
        scope["Email"]("domain"_a = domain)
            .attr("sendPurchaseLink")(args["providerUrl"], args["user"], args["email"],
                                      args["movie_name"], args["vantix"], account.attr("name"),
                                      language);
        return py::int_(200);
      },
      [](py::object error) -> py::object {
        report("APIEmailPurchase POST except", error);
        return answer(400);
      });
}

}  // namespace

void define_api_email_purchase(py::module_ m) {
  glue::ClassBuilder(m, "APIEmailPurchase", py::make_tuple(scope["Resource"]))
      .init(init_api_email_purchase)
      .attr("post", glue::decorated_method(scope["with_db"], "post", post, "DB"_a))
      .finish();
}

}  // namespace aaa::postdesk
