// The two ways the box resources answer: `build_response` for every GET and POST, with
// no-cache and cross-origin headers, and the cross-origin preflight.
#include "tunerfeed.hpp"

namespace aaa::tunerfeed {

// A new response: `body` sent as it is (no body when None), under `content_type`, then the
// cache and cross-origin headers in this order.
py::object build_response(py::object body, py::object status, py::object content_type) {
  py::object response =
      scope["Response"](body, "status"_a = status, "content_type"_a = content_type);
  py::object headers = response.attr("headers");
  headers["Cache-Control"] = "max-age=0, no-cache";
  headers.attr("add")("Access-Control-Allow-Origin", "*");
  headers.attr("add")("Access-Control-Allow-Headers", "Accept,Content-Type,Authorization");
  headers.attr("add")("Access-Control-Allow-Methods", "GET,PUT,POST,DELETE");
  return response;
}

py::object respond(int status, py::object body) {
  return build_response(std::move(body), py::int_(status), py::str("application/json"));
}

py::object respond(int status, const char* text) {
  return respond(status, py::str(text));
}

// The preflight of both resources: an empty response of the framework's default type with
// the cross-origin headers; unlike build_response, no Cache-Control and no Authorization.
py::object options(py::object) {
  py::object response = scope["Response"]();
  py::object headers = response.attr("headers");
  headers.attr("add")("Access-Control-Allow-Origin", "*");
  headers.attr("add")("Access-Control-Allow-Headers", "Accept,Content-Type");
  headers.attr("add")("Access-Control-Allow-Methods", "GET,PUT,POST,DELETE");
  return response;
}

void define_build_response(py::module_ m) {
  glue::def_function(m, "build_response", build_response, "body"_a = py::none(), "status"_a = 200,
                     "content_type"_a = "application/json");
}

}  // namespace aaa::tunerfeed
