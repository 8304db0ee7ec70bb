// WebAgent: the client of an ISP's own sign-in endpoint, one URL for two requests. A form
// POST of the credentials answers by its status alone whether the login is good; a GET with
// the user name answers the subscriber's plans as one line of comma-separated text. Both
// carry the address of the client that signs in.
#include "webagent.hpp"

namespace aaa::webagent {

namespace {

constexpr glue::http::Timeout kTimeout{3.05, 20};
constexpr const char* kFormContentType = "application/x-www-form-urlencoded";

void init(py::object self, py::object host, py::object ip) {
  self.attr("host"_id) = host;
  self.attr("ip"_id) = ip;
}

// The stored address; without one, the remote address of the web request being served now
// (the web framework refuses when there is none).
py::object address_sent(py::handle self) {
  py::object ip = self.attr("ip");
  if (py::bool_(ip)) return ip;
  return scope["request"].attr("remote_addr");
}

// True for status 200, false for any other; none, with the error's text on standard
// output, when the request cannot be built, sent or answered.
py::object validate(py::object self, py::object username, py::object password) {
  return glue::guard(
      [&]() -> py::object {
        py::dict form;
        form["username"] = username;
        form["password"] = password;
        form["ip"] = address_sent(self);
        py::dict headers("Content-Type"_a = kFormContentType, "User-Agent"_a = "Orvela Engine");
        py::object response =
            glue::http::post(self.attr("host"), kTimeout, "headers"_a = headers, "data"_a = form);
        return py::bool_(response.attr("status_code").cast<int>() == 200);
      },
      [](py::object error) -> py::object {
        glue::print(glue::text_of(error));
        return py::none();
      });
}

// The subscriber's plans, trimmed, in the order of the answer. A 401 answer or one that
// names no plan means the subscriber is blocked; other error statuses and every error of
// the request reach the caller unchanged.
py::object get_plans(py::object self, py::object username) {
  py::dict query;
  query["username"] = username;
  query["ip"] = address_sent(self);
  py::dict headers("Content-Type"_a = kFormContentType, "User-Agent"_a = "Orvela Media Engine");
  py::object response =
      glue::http::get(self.attr("host"), kTimeout, "headers"_a = headers, "params"_a = query);

  if (response.attr("status_code").cast<int>() == 401) glue::raise(scope["UserIsBlockException"]);
  response.attr("raise_for_status")();

  py::str text = response.attr("text").attr("strip")();
  if (py::len(text) == 0) glue::raise(scope["UserIsBlockException"]);
  py::list plans;
  for (py::handle plan : text.attr("split")(",")) plans.append(plan.attr("strip")());
  return plans;
}

}  // namespace

void define_web_agent(py::module_ m) {
  glue::ClassBuilder(m, "WebAgent")
      .init(init, "host"_a, "ip"_a = py::none())
      .def("validate", validate, "username"_a, "password"_a)
      .def("get_plans", get_plans, "username"_a)
      .finish();
}

}  // namespace aaa::webagent
