// MetricCollector: its operations in class order; each is defined in the file of its area.
#include "tally.hpp"

namespace aaa::tally {

// The names given here are also the internal call paths: the operations reach one another through
// `self.attr(...)`, so a renamed or dropped entry still compiles and fails only when called. For
// example, `set_metric` looks up `get_svod_subscribers_metric`, which looks up `flatten` and
// `get_svod_packages`, which looks up `query_builder`.
void define_metric_collector(py::module_ m) {
  glue::ClassBuilder(m, "MetricCollector")
      .init(init_metric_collector)
      .def("get", get, "endpoint"_a)
      .attr("query_builder",
            glue::documented_method("query_builder", kQueryBuilderDoc, query_builder, "sql"_a))
      .def("get_amount_subscriptions_type_full", get_amount_subscriptions_type_full)
      .def("all_gids", all_gids)
      .def("get_custom_package", get_custom_package)
      .def("get_svod_packages", get_svod_packages)
      .def("flatten", flatten, "lst"_a)
      .def("get_svod_subscribers_metric", get_svod_subscribers_metric)
      .def("get_full_package_metric", get_full_package_metric)
      .def("start_thread_metric", start_thread_metric)
      .def("update_metric", update_metric)
      .def("get_metric", get_metric)
      .def("set_metric", set_metric)
      .def("collect", collect)
      .finish();
}

}  // namespace aaa::tally
