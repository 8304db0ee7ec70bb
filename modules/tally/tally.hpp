// Subscription metrics: counts per organisation, package and channel from every
// organisation's database, kept in the metrics file that a background refresh rebuilds, and
// served as a Prometheus gauge, as JSON rows and as the list of organisations.
#pragma once

#include <pthread.h>

#include "glue/context.hpp"
#include "glue/glue.hpp"
#include "glue/iterator.hpp"
#include "glue/vectorcall.hpp"

namespace aaa::tally {

namespace py = pybind11;
using namespace pybind11::literals;

inline glue::ModuleScope scope;

// Settings and their defaults.
inline constexpr const char* kPlatformUrlTemplate = "PLATFORM_URL_TEMPLATE";
inline constexpr const char* kDefaultPlatformUrlTemplate = "http://127.0.0.1:5000/%s";
inline constexpr const char* kRefreshUrl = "METRICS_REFRESH_URL";
inline constexpr const char* kDefaultRefreshUrl = "http://127.0.0.1:5001/metrics/json/update";
inline constexpr const char* kMetricsFile = "METRICS_FILE";
inline constexpr const char* kDefaultMetricsFile = "/usr/local/etc/qel/metrics.json";
inline constexpr const char* kTimeout = "METRICS_TIMEOUT";
inline constexpr double kDefaultTimeout = 60;

// The bound on both outgoing requests (the platform service, the refresh request).
inline glue::http::Timeout request_timeout() {
  return glue::http::Timeout::both(glue::setting_seconds(kTimeout, kDefaultTimeout));
}

inline std::string metrics_file() {
  return glue::setting_text(kMetricsFile, kDefaultMetricsFile);
}

// State of this process of type T, made anew in a forked child: the child's copy may hold a
// lock or flags of threads that the child does not have. Never destroyed: a thread may still
// use it while the interpreter exits.
template <class T>
T& per_process() {
  static T* state = [] {
    ::pthread_atfork(nullptr, nullptr, [] { state = new T; });
    return new T;
  }();
  return *state;
}

// Classes, in module order.
void define_resources(py::module_ m);
void define_metric_collector(py::module_ m);

// MetricCollector's operations, by area.
// Count queries (counts.cpp).
void init_metric_collector(py::object self);
py::object get(py::object self, py::object endpoint);
py::list query_builder(py::object self, py::object sql);
py::object get_amount_subscriptions_type_full(py::object self);
py::object get_custom_package(py::object self);
py::object get_svod_packages(py::object self);
inline constexpr const char* kQueryBuilderDoc = "Execute raw SQL using the wrapper";
// The metrics file builder (builder.cpp).
py::list all_gids(py::object self);
py::list flatten(py::object self, py::object lst);
py::list get_svod_subscribers_metric(py::object self);
py::list get_full_package_metric(py::object self);
void set_metric(py::object self);
// The reader and the background refresh (reader.cpp).
void start_thread_metric(py::object self);
void update_metric(py::object self);
py::object get_metric(py::object self);
// The Prometheus collection (resources.cpp).
py::object collect(py::object self);

}  // namespace aaa::tally
