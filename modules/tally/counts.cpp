// The count queries: one raw SQL text run on the database of every organisation that the
// host lists, and the GET to the local platform service.
#include "tally.hpp"

namespace aaa::tally {

namespace {

constexpr const char* kFullCount =
    "SELECT count(account_subscription.sub_id) as quantity, subscription.name FROM account "
    "JOIN account_subscription on account.id = account_subscription.acc_id JOIN subscription "
    "ON subscription.id = account_subscription.sub_id WHERE subscription.type = 'full' GROUP "
    "BY account_subscription.sub_id";

constexpr const char* kCustomCount =
    "SELECT count(account_subscription.acc_id) AS quantity, subscription.name as package, "
    "subscription_channel.ch_gid as channel FROM  account_subscription INNER JOIN subscription "
    "ON subscription.id = account_subscription.sub_id INNER JOIN subscription_channel ON "
    "subscription.id = subscription_channel.sub_id INNER JOIN channel ON channel.gid = "
    "subscription_channel.ch_gid WHERE subscription.type != 'full' GROUP BY "
    "account_subscription.sub_id, channel.gid ORDER BY name";

constexpr const char* kSvodCount =
    "SELECT count(account_subscription.sub_id) as quantity, subscription.name FROM account "
    "JOIN account_subscription on account.id = account_subscription.acc_id JOIN subscription "
    "ON subscription.id = account_subscription.sub_id WHERE subscription.type = 'svod' GROUP "
    "BY account_subscription.sub_id";

// One organisation's rows: each row's columns in select-list order, then `domain`.
py::list count_rows(py::handle result, py::handle domain) {
  py::list rows;
  for (py::handle row : result) {
    py::dict count(row.attr("_mapping"));
    count["domain"] = domain;
    rows.append(count);
  }
  return rows;
}

}  // namespace

void init_metric_collector(py::object self) {
  py::dict headers;
  headers["Accept"] = "application/json";
  self.attr("headers") = headers;
}

// The answer's JSON, whatever its status.
py::object get(py::object self, py::object endpoint) {
  py::str url_template(glue::setting_text(kPlatformUrlTemplate, kDefaultPlatformUrlTemplate));
  py::object url =
      py::reinterpret_steal<py::object>(PyUnicode_Format(url_template.ptr(), endpoint.ptr()));
  if (!url) throw py::error_already_set();
  return glue::http::get(url, request_timeout(), "headers"_a = self.attr("headers")).attr("json")();
}

// An organisation whose query fails is left out of the result, with a line on standard
// output; the others go on.
py::list query_builder(py::object, py::object sql) {
  py::list result;
  for (py::handle domain : scope["Config"].attr("domains")()) {
    glue::guard(
        [&] {
          glue::with(scope["DBAdmin"](domain), [&](py::object admin) {
            py::object rows = admin.attr("session").attr("execute")(scope["text"](sql));
            result.append(count_rows(rows, domain));
          });
        },
        [&](py::object error) {
          glue::print(py::str("Error executing query for domain {}: {}").format(domain, error));
        });
  }
  return result;
}

py::object get_amount_subscriptions_type_full(py::object self) {
  return self.attr("query_builder")(kFullCount);
}

py::object get_custom_package(py::object self) {
  return self.attr("query_builder")(kCustomCount);
}

py::object get_svod_packages(py::object self) {
  return self.attr("query_builder")(kSvodCount);
}

}  // namespace aaa::tally
