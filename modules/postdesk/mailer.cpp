// Email: the one-shot mailer of an organisation. Its construction fetches the organisation's
// mail configuration record and opens an authenticated SMTP session over STARTTLS; one send
// renders one HTML mail from the host's templates, hands it over and ends the session.
//
// Lifetime: the SMTP connection is the instance's `server`. A failed construction or send
// closes it without QUIT before the error goes on; a successful send ends it with QUIT.
#include "postdesk.hpp"

namespace aaa::postdesk {

namespace {

constexpr const char* kDefaultMailConfigUrl = "http://127.0.0.1:5000/mail";
constexpr double kSmtpTimeout = 60;
constexpr const char* kDefaultLanguage = "pt";
constexpr const char* kConfirmationPath = "/confirmation?hash=";
constexpr const char* kValidationTemplate = "/validationLink.html";
constexpr const char* kPurchaseTemplate = "/purchaseLink.html";
constexpr const char* kConfirmationSubject = "mail.mail_confirmation";
constexpr const char* kPurchaseSubject = "mail.vod_acquisition";

constexpr const char* kTokenSetting = "setting MAILSERVER_API_TOKEN";

// The mail service token, refused before any request when its header would not go out as it
// stands: the HTTP client's errors quote a refused header value or a character of it. It
// appears in no error, log line or printed text.
py::object mail_service_token() {
  py::object token = glue::setting("MAILSERVER_API_TOKEN", py::none());
  if (token.is_none()) glue::raise_value_error(std::string(kTokenSetting) + " is not set");
  glue::http::require_header_value(token, kTokenSetting);
  // Beyond the client's own rule: a trailing blank, which a server drops from the value.
  PyObject* text = token.ptr();
  Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  if (length > 0 && Py_UNICODE_ISSPACE(PyUnicode_READ_CHAR(text, length - 1))) {
    glue::raise_value_error(std::string(kTokenSetting) +
                            " cannot be sent in a header: it ends with white space");
  }
  return token;
}

py::object lower(py::handle text) {
  return text.attr("lower")();
}

// The organisation's record: the first whose `organization` equals the domain in lower case;
// failing that, the first whose `organization` holds "main"; None when neither is found.
// Records after the chosen one are not looked at.
py::object choose_record(py::handle records, py::handle domain) {
  for (py::handle record : records) {
    if (lower(record["organization"]).equal(lower(domain))) {
      return py::reinterpret_borrow<py::object>(record);
    }
  }
  for (py::handle record : records) {
    if (lower(record["organization"]).contains("main")) {
      return py::reinterpret_borrow<py::object>(record);
    }
  }
  return py::none();
}

// EHLO, which smtplib answers with the reply instead of raising on a refusal.
void ehlo(py::handle server) {
  py::tuple reply = server.attr("ehlo")();
  if (reply[0].cast<int>() != 250) {
    glue::raise(scope["smtplib"].attr("SMTPHeloError"), py::make_tuple(reply[0], reply[1]));
  }
}

// Opens the session to the record's server and secures and authenticates it. The certificate
// is checked against the system trust store and against `provider` as the server's name
// (smtplib hands the connected host name to the TLS context), before AUTH.
py::object open_session(py::handle record) {
  py::object provider = record["provider"];
  py::object port = record["port"];
  py::object user = record["user"];
  py::object password = record["password"];

  py::object server = scope["smtplib"].attr("SMTP")(provider, port, "timeout"_a = kSmtpTimeout);
  try {
    ehlo(server);
    server.attr("starttls")("context"_a = scope["ssl"].attr("create_default_context")());
    ehlo(server);
    // smtplib would fail on text outside ASCII with an error that quotes a character of it.
    for (py::handle credential : {user, password}) {
      if (py::isinstance<py::str>(credential) && !truthy(credential.attr("isascii")())) {
        glue::raise_value_error("the mail server's user and password must be ASCII text");
      }
    }
    server.attr("login")(user, password);
  } catch (...) {
    server.attr("close")();
    throw;
  }
  return server;
}

void init_email(py::object self, py::object domain) {
  py::object token = mail_service_token();
  self.attr("MAILSERVER_API_TOKEN") = token;
  py::dict headers;
  headers["Authorization"] = py::str("Bearer ") + token;
  headers["Accept"] = "application/json";
  self.attr("headers") = headers;

  py::object url = py::str(glue::setting_text("MAIL_CONFIG_URL", kDefaultMailConfigUrl));
  py::object records = glue::http::get(url, http_timeout(), "headers"_a = headers).attr("json")();
  py::object record = choose_record(records, domain);
  self.attr("org_mail_config") = record;

  add_translations_path();
  if (record.is_none()) glue::raise_value_error("no mail configuration for the organisation");
  self.attr("server") = open_session(record);
}

// A header value: text without CR or LF, which would start another header.
py::str header_value(const char* header, py::handle value) {
  glue::as_text(value, header);
  py::str text = py::reinterpret_borrow<py::str>(value);
  if (text.contains("\r") || text.contains("\n")) {
    glue::raise_value_error(std::string(header) + " holds a line break");
  }
  return text;
}

// Text for a header, ASCII on the wire: a MIME encoded word when it holds other characters.
py::object encoded_header(py::handle text) {
  if (truthy(text.attr("isascii")())) return py::reinterpret_borrow<py::object>(text);
  return scope["Header"](text, "utf-8").attr("encode")();
}

// The one address of a recipient text, with its display name; anything else is refused.
py::tuple single_address(py::handle recipient) {
  py::list pairs = scope["getaddresses"](py::make_tuple(recipient));
  if (py::len(pairs) == 1) {
    py::tuple pair = pairs[0];
    py::str address = pair[1];
    if (address.attr("count")("@").cast<int>() == 1 && !address.contains(" ")) {
      return pair;
    }
  }
  glue::raise_value_error("the recipient must be exactly one e-mail address");
}

// Sends one HTML mail to `recipient` in one transaction and ends the session with QUIT.
void send_html(py::object self, py::handle recipient, py::handle subject, py::handle body) {
  py::object server = self.attr("server");
  try {
    py::object record = self.attr("org_mail_config");
    py::str name = header_value("the sender's name", record["namesender"]);
    py::str sender = header_value("the sender's address", record["emailsender"]);
    py::tuple to = mail_recipient(recipient);
    py::str subject_text = header_value("the subject", subject);

    py::object formataddr = scope["formataddr"];
    py::object message = scope["MIMEMultipart"]("mixed");
    message["From"] = formataddr(py::make_tuple(name, sender));
    message["To"] = formataddr(to);
    message["Subject"] = encoded_header(subject_text);
    message.attr("attach")(scope["MIMEText"](body, "html"));

    server.attr("sendmail")(sender, py::make_tuple(to[1]), message.attr("as_string")());
    server.attr("quit")();
  } catch (...) {
    server.attr("close")();
    throw;
  }
}

void send_validation_link(py::object self, py::object destinatario, py::object hash,
                          py::object language) {
  set_locale(language);
  py::object link =
      py::str("https://") + request_header("Host") + py::str(kConfirmationPath) + hash;
  py::object body = self.attr("templateValidationLinkEmail")(link, language);
  send_html(self, destinatario, subject_in(language, kConfirmationSubject), body);
}

void send_purchase_link(py::object self, py::object providerUrl, py::object user, py::object email,
                        py::object movieName, py::object vantix, py::object nameUser,
                        py::object language) {
  set_locale(language);
  std::string url = storefront_url();
  url += "providerUrl=" + glue::quote_segment(providerUrl);
  url += "&user=" + glue::quote_segment(user);
  url += "&email=" + glue::quote_segment(email);
  url += "&movie_name=" + glue::quote_segment(movieName);
  url += "&vantix=" + glue::quote_segment(vantix);
  py::object body = self.attr("templatePurchaseLinkEmail")(url, movieName, nameUser, language);
  send_html(self, email, subject_in(language, kPurchaseSubject), body);
}

// The host's renderer refuses a template path that leaves its template folder.
py::object template_validation_link_email(py::object, py::object link, py::object language) {
  return scope["render_template"](language + py::str(kValidationTemplate), "link"_a = link,
                                  "host"_a = request_header("Host"));
}

py::object template_purchase_link_email(py::object, py::object link, py::object movieName,
                                        py::object nameUser, py::object language) {
  return scope["render_template"](language + py::str(kPurchaseTemplate), "link_compra"_a = link,
                                  "provedor"_a = request_header("Host"), "nome"_a = nameUser,
                                  "name_filme"_a = movieName);
}

}  // namespace

py::tuple mail_recipient(py::handle recipient) {
  return single_address(header_value("the recipient", recipient));
}

void define_email(py::module_ m) {
  glue::ClassBuilder(m, "Email")
      .init(init_email, "domain"_a)
      .def("sendValidationLink", send_validation_link, "destinatario"_a, "hash"_a,
           "language"_a = kDefaultLanguage)
      .def("sendPurchaseLink", send_purchase_link, "providerUrl"_a, "user"_a, "email"_a,
           "movieName"_a, "vantix"_a, "nameUser"_a, "language"_a = kDefaultLanguage)
      .def("templateValidationLinkEmail", template_validation_link_email, "link"_a,
           "language"_a = kDefaultLanguage)
      .def("templatePurchaseLinkEmail", template_purchase_link_email, "link"_a, "movieName"_a,
           "nameUser"_a, "language"_a = kDefaultLanguage)
      .finish();
}

}  // namespace aaa::postdesk
