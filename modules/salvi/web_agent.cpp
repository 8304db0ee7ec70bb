// SalviWebAgent: the client of the Salvi TV-plan query. One POST with the subscriber's own
// credentials as HTTP basic authentication answers, by its status, whether they are good;
// the first line of a good answer lists the subscriber's plans separated by commas.
// Both operations catch every error themselves: its text goes to standard output and the
// answer is none.
#include <string>

#include "salvi.hpp"

namespace aaa::salvi {

namespace {

constexpr const char* kPlanQueryUrl = "{}/app/aplicativo/api.php?acao=planotv";

// Salvi's query has no bound of its own: this setting bounds the connection and each read.
constexpr const char* kTimeoutSetting = "SALVI_TIMEOUT";
constexpr double kDefaultTimeout = 30;

void init(py::object self, py::object host) {
  self.attr("host") = host;
  self.attr("req_url") = py::str(kPlanQueryUrl).format(host);
}

py::object post_plan_query(py::handle self, py::handle username, py::handle password) {
  double seconds = glue::setting_seconds(kTimeoutSetting, kDefaultTimeout);
  return glue::http::post(self.attr("req_url"), glue::http::Timeout::both(seconds),
                          "auth"_a = glue::http::basic_auth(username, password));
}

// The line written for a caught error: its own text, except for an error in encoding the
// credentials, whose text would quote a character of them and its position.
std::string printable_text(py::handle error) {
  if (py::isinstance(error, glue::builtin("UnicodeEncodeError"))) {
    return "'" + error.attr("encoding").cast<std::string>() +
           "' codec can't encode the credentials: " + error.attr("reason").cast<std::string>();
  }
  return glue::text_of(error);
}

py::object report(py::handle error) {
  glue::print(printable_text(error));
  return py::none();
}

// True for a good login (status 200 with a text that is not blank), none for any other
// status. A blank 200 answer, 404 and 401 raise the host's exceptions, which the handler
// writes out like any other error.
py::object validate(py::object self, py::object username, py::object password) {
  return glue::guard(
      [&]() -> py::object {
        py::object response = post_plan_query(self, username, password);
        int status = response.attr("status_code").cast<int>();
        if (status == 200) {
          if (py::len(response.attr("text").attr("strip")()) == 0) {
            glue::raise(scope["UserIsBlockException"]);
          }
          return py::bool_(true);
        }
        if (status == 404) glue::raise(scope["UserNotFoundError"], username);
        if (status == 401) glue::raise(scope["WrongPasswordExceptionError"]);
        return py::none();
      },
      report);
}

// The plans of the first line of a 200 answer, in order, without empty fields; none for
// any other status.
py::object get_packages(py::object self, py::object username, py::object password) {
  return glue::guard(
      [&]() -> py::object {
        py::object response = post_plan_query(self, username, password);
        if (response.attr("status_code").cast<int>() != 200) return py::none();
        std::string text = response.attr("text").cast<std::string>();
        py::list plans;
        for (const std::string& plan : glue::split(text.substr(0, text.find('\n')), ',')) {
          if (!plan.empty()) plans.append(py::str(plan));
        }
        return plans;
      },
      report);
}

}  // namespace

void define_salvi_web_agent(py::module_ m) {
  glue::ClassBuilder(m, "SalviWebAgent")
      .init(init, "host"_a)
      .def("validate", validate, "username"_a, "password"_a)
      .def("get_packages", get_packages, "username"_a, "password"_a)
      .finish();
}

}  // namespace aaa::salvi
