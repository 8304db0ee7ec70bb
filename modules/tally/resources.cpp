// The Prometheus collection and the four metrics resources. Every request works on a
// MetricCollector of its own; only the refresh resource rebuilds the metrics file.
#include "tally.hpp"

namespace aaa::tally {

namespace {

constexpr const char* kGauge = "orvela_aaa_subscriptions";
constexpr const char* kGaugeDocumentation = "Accounts quantity per channel";

py::str label(py::handle value) {
  return py::str(value);
}

// One gauge family per metrics row, holding that row's one sample.
py::object family_of(py::object row) {
  py::object family = scope["Metric"](kGauge, kGaugeDocumentation, "gauge");
  py::dict labels;
  labels["ch"] = label(row["channel"]);
  labels["pkg"] = label(row["package"]);
  labels["org"] = label(row["domain"]);
  family.attr("add_sample")(kGauge, labels, row["quantity"]);
  return family;
}

// GET: the exposition of a new collector, rendered by prometheus_client.
py::object get_exposition(py::object) {
  py::object text = scope["generate_latest"](scope["MetricCollector"]());
  return scope["Response"](text, "mimetype"_a = "text/plain");
}

void init_api_metrics(py::object self) {
  self.attr("reqparse") = scope["reqparse"].attr("RequestParser")();
  glue::builtin("super")(scope["APIMetrics"], self).attr("__init__")();
}

// GET: the distinct domains of the rows, read twice (two refreshes), in the order of a set.
py::object get_organisations(py::object) {
  py::object collector = scope["MetricCollector"]();
  collector.attr("get_metric")();
  py::set domains;
  for (py::handle row : collector.attr("get_metric")()) domains.add(row["domain"]);
  return scope["jsonify"](py::list(domains));
}

// GET: the rows as read, for the REST framework to answer as JSON.
py::object get_rows(py::object) {
  return scope["MetricCollector"]().attr("get_metric")();
}

// GET: rebuilds the metrics file; a failed build is a warning with the error's text. The
// answer is null either way.
void get_refresh(py::object) {
  glue::guard([] { scope["MetricCollector"]().attr("set_metric")(); },
              [](py::object error) { glue::log::warning("%s", error); });
}

}  // namespace

// Lazy: the rows are read (one refresh) when the consumer asks for the first family, and
// each family is made when it is asked for.
py::object collect(py::object self) {
  py::cpp_function families([](py::object collector) {
    return glue::builtin("map")(py::cpp_function(family_of), collector.attr("get_metric")());
  });
  py::object one_read = glue::builtin("map")(families, py::make_tuple(self));
  return glue::imported("itertools", "chain").attr("from_iterable")(one_read);
}

void define_resources(py::module_ m) {
  py::tuple resource = py::make_tuple(scope["Resource"]);
  glue::ClassBuilder(m, "APIMetrics", resource)
      .init(init_api_metrics)
      .def("get", get_exposition)
      .finish();
  glue::ClassBuilder(m, "APIOrgs", resource).def("get", get_organisations).finish();
  glue::ClassBuilder(m, "APIMetricsJson", resource).def("get", get_rows).finish();
  glue::ClassBuilder(m, "APIMetricsJsonUpdate", resource).def("get", get_refresh).finish();
}

}  // namespace aaa::tally
