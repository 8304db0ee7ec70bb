#include "tally.hpp"

namespace py = pybind11;
namespace tally = aaa::tally;

PYBIND11_MODULE(tally, m) {
  tally::scope.set(m);
  glue::import_module(m, "logging");
  glue::import_module(m, "requests");
  glue::import_module(m, "json");
  glue::import_module(m, "threading");
  glue::import_names(m, "prometheus_client.core", {"Metric"});
  glue::import_names(m, "prometheus_client", {"generate_latest"});
  glue::import_names(m, "flask", {"Response", "jsonify"});
  // `reqparse` is a submodule: importing it makes it an attribute of the package.
  py::module_::import("flask_restful.reqparse");
  glue::import_names(m, "flask_restful", {"Resource", "reqparse"});
  glue::import_names(m, "sqlalchemy", {"text"});
  glue::import_names(m, "vantix.qel.aaa.config", {"Config"});
  glue::import_names(m, "vantix.qel.aaa.database", {"DBAdmin"});

  tally::define_resources(m);
  tally::define_metric_collector(m);
  // For the host; nothing here uses it. Its construction only sets `headers`.
  m.attr("metrics") = m.attr("MetricCollector")();
}
