// RadiusClient: checks a user name and password by running radtest against the ISP's
// RADIUS server and deciding on its exit status alone.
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

// A text as UTF-8 bytes; a lone surrogate stays in it rather than failing the check.
std::string utf8(py::handle text) {
  return text.attr("encode")("utf-8", "surrogatepass").cast<std::string>();
}

bool passes_faithfully(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') return false;
  }
  return true;
}

// Why the credentials cannot be handed to radtest as they are, or empty text. radtest reads
// a user name that begins with "-" as its own option, and writes both credentials into the
// request as quoted text through echo, where a double quote, a backslash or a control
// character would change the request's attributes.
std::string refusal(py::handle username, py::handle password) {
  if (!py::isinstance<py::str>(username) || !py::isinstance<py::str>(password)) {
    return "the user name and password must be text";
  }
  std::string user = utf8(username);
  if (!user.empty() && user.front() == '-') return "the user name begins with \"-\"";
  if (!passes_faithfully(user) || !passes_faithfully(utf8(password))) {
    return "the user name or password holds a control character, a double quote or a "
           "backslash";
  }
  return {};
}

// radtest user password server:port nas-port secret ppphint nasname.
py::list radtest_arguments(py::handle self, py::handle username, py::handle password) {
  py::list arguments;
  arguments.append("radtest");
  arguments.append(username);
  arguments.append(password);
  arguments.append(
      py::str("%s:%s").attr("__mod__")(py::make_tuple(self.attr("host"), self.attr("port"))));
  arguments.append(py::str(self.attr("nasport")));
  arguments.append(self.attr("secret"));
  arguments.append("nasname");
  arguments.append(self.attr("nasip"));
  return arguments;
}

std::string check(py::handle self, py::handle username, py::handle password) {
  std::string refused = refusal(username, password);
  if (!refused.empty()) return refused;
  return run_radtest(radtest_arguments(self, username, password));
}

// True when the server accepted the credentials; false, with one line on standard output,
// on every failure.
bool validate(py::object self, py::object username, py::object password) {
  std::string failure =
      glue::guard([&] { return check(self, username, password); },
                  [](py::object error) { return "radtest could not be run: " + kind_of(error); });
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
