// RadiusClient: checks a user name and password by sending the ISP's RADIUS server the
// Access-Request that `radtest username password host:port nasport secret nasname nasip`
// sends, through radclient as radtest does, and deciding on its exit status alone.
#include <string>
#include <string_view>

#include "radius.hpp"

namespace aaa::radius {

namespace {

constexpr int kDefaultNasPort = 1812;

void init(py::object self, py::object host, py::object secret, py::object port, py::object nasip,
          py::object nasport) {
  self.attr("host") = host;
  self.attr("secret") = secret;
  self.attr("port") = port;
  self.attr("nasip") = nasip;
  self.attr("nasport") = nasport;
}

// A value as the bytes of a process argument (os.fsencode); TypeError for a value that is
// neither text, bytes nor a path.
std::string as_argument(py::handle value) {
  return glue::imported("os", "fsencode")(value).cast<std::string>();
}

bool passes_faithfully(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') return false;
  }
  return true;
}

// Why radclient cannot read the secret from its file as it stands, or empty text: it reads
// one line of at most 255 bytes, drops the control characters at its end and wants at
// least 2 bytes.
std::string secret_refusal(std::string_view secret) {
  bool one_line =
      secret.find('\n') == std::string_view::npos && secret.find('\0') == std::string_view::npos;
  bool usable = secret.size() >= 2 && secret.size() <= 255 && one_line &&
                static_cast<unsigned char>(secret.back()) >= 0x20;
  if (usable) return {};
  return "the shared secret must be 2 to 255 bytes, without a line break and without a "
         "control character at its end";
}

// The request's attributes as radtest writes them for radclient, in its order; the
// "ppphint" entry that radtest is given, the text "nasname", adds Framed-Protocol.
std::string attributes(std::string_view user, std::string_view password,
                       std::string_view nas_address, std::string_view nas_port) {
  std::string text;
  text.append("User-Name = \"").append(user).append("\"\n");
  text.append("User-Password = \"").append(password).append("\"\n");
  text.append("NAS-IP-Address = ").append(nas_address).append("\n");
  text.append("NAS-Port = ").append(nas_port).append("\n");
  text.append("Message-Authenticator = 0x00\n");
  text.append("Framed-Protocol = PPP\n");
  return text;
}

// Why the request cannot be sent, or empty text once it was sent and accepted. The values
// are written into the request as radtest writes them: the credentials as quoted text, the
// NAS values bare, where a double quote, a backslash or a control character would change
// the request's attributes.
std::string check(py::handle self, py::handle username, py::handle password) {
  if (!py::isinstance<py::str>(username) || !py::isinstance<py::str>(password)) {
    return "the user name and password must be text";
  }
  std::string user = as_argument(username);
  std::string typed = as_argument(password);
  if (!passes_faithfully(user) || !passes_faithfully(typed)) {
    return "the user name or password holds a control character, a double quote or a "
           "backslash";
  }
  std::string nas_address = as_argument(self.attr("nasip"));
  std::string nas_port = as_argument(py::str(self.attr("nasport")));
  if (!passes_faithfully(nas_address) || !passes_faithfully(nas_port)) {
    return "the NAS address or port holds a control character, a double quote or a backslash";
  }
  std::string secret = as_argument(self.attr("secret"));
  std::string refused = secret_refusal(secret);
  if (!refused.empty()) return refused;
  py::object server =
      py::str("%s:%s").attr("__mod__")(py::make_tuple(self.attr("host"), self.attr("port")));
  return run_radclient(server, attributes(user, typed, nas_address, nas_port), secret);
}

// True when the server accepted the credentials; false, with one line on standard output,
// on every failure.
bool validate(py::object self, py::object username, py::object password) {
  std::string failure =
      glue::guard([&] { return check(self, username, password); },
                  [](py::object error) { return "radclient could not be run: " + kind_of(error); });
  if (failure.empty()) return true;
  glue::print("error validating via radius: " + failure);
  return false;
}

}  // namespace

void define_radius_client(py::module_ m) {
  glue::ClassBuilder(m, "RadiusClient")
      .init(init, "host"_a, "secret"_a, "port"_a, "nasip"_a, "nasport"_a = kDefaultNasPort)
      .def("validate", validate, "username"_a, "password"_a)
      .finish();
}

}  // namespace aaa::radius
