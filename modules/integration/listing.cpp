// The integration types as a mapping from member name to type string, and the resource
// that answers it.
#include "integration.hpp"

namespace aaa::integration {

namespace {

void init_integration_list(py::object self) {
  self.attr("integration_list") = scope["IntegrationTypes"]();
}

// Every public data member of the table, in ascending order of name, derived from the table
// itself at every call.
py::dict get_integration_list(py::object self) {
  py::object inspect = scope["inspect"];
  py::list integration_key;
  py::list integration_value;
  for (py::handle member : inspect.attr("getmembers")(self.attr("integration_list"))) {
    py::str name = member[py::int_(0)];
    py::object value = member[py::int_(1)];
    if (name.attr("startswith")("_").cast<bool>()) continue;
    if (inspect.attr("ismethod")(value).cast<bool>()) continue;
    integration_key.append(name);
    integration_value.append(value);
  }
  return py::dict(glue::builtin("zip")(integration_key, integration_value));
}

// GET: the listing as JSON; JSON null when it cannot be built.
py::object get(py::object) {
  return glue::guard(
      [] {
        py::object lister = scope["IntegrationList"]();
        return scope["jsonify"](lister.attr("get_integration_list")());
      },
      [](py::object) { return py::none().cast<py::object>(); });
}

}  // namespace

void define_integration_list(py::module_ m) {
  glue::ClassBuilder(m, "IntegrationList")
      .init(init_integration_list)
      .def("get_integration_list", get_integration_list)
      .finish();
}

void define_api_integration_list(py::module_ m) {
  glue::ClassBuilder(m, "APIIntegrationList", py::make_tuple(scope["Resource"]))
      .def("get", get)
      .finish();
}

}  // namespace aaa::integration
