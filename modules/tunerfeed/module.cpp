/*
 * Binds the Python names that the handlers look up through the scope, then registers the functions
 * and resource classes. The scope is set first and the definitions come last, because some of them
 * read imported names while they run.
 */
#include "tunerfeed.hpp"

namespace py = pybind11;
namespace tf = aaa::tunerfeed;

PYBIND11_MODULE(tunerfeed, m) {
  tf::scope.set(m);
  // Until this runs the pointers in `names` are null, and item() would pass them straight to
  // PyObject_GetItem.
  tf::intern_names();
  glue::import_module(m, "json");
  glue::import_module(m, "logging");
  glue::import_names(m, "datetime", {"datetime", "timedelta"});
  glue::import_names(m, "dataclasses", {"dataclass"});
  glue::import_names(m, "typing", {"Dict", "List", "Optional"});
  glue::import_names(m, "flask", {"Response", "request"});
  // `from flask_restful import reqparse` loads the submodule first, as Python's import does.
  py::module_::import("flask_restful.reqparse");
  glue::import_names(m, "flask_restful", {"Resource", "reqparse"});
  glue::import_names(m, "vantix.qel.aaa.auth", {"Auth"});
  glue::import_names(m, "vantix.qel.aaa.exceptions",
                     {"HTTPUserBlockedError", "HTTPTooManySessionsError"});
  glue::import_names(m, "vantix.qel.aaa.broker", {"Broker"});
  glue::import_names(m, "vantix.qel.aaa.database", {"with_db"});
  glue::import_names(m, "vantix.qel.aaa.account", {"AccountRepository", "AccountService"});
  glue::import_names(m, "vantix.qel.aaa.package",
                     {"SubscriptionRepository", "DefaultSubscriptionRepository"});
  glue::import_names(m, "vantix.qel.aaa.services.unit_ledger",
                     {"DeviceBroker", "DeviceRepository", "UnitLedger"});
  glue::import_names(m, "vantix.qel.aaa.services.almanac",
                     {"Almanac", "EpgRepository", "EpgForChannelDTO"});

  tf::define_build_response(m);
  // Reads with_db and Resource at once, for the decorated methods and the base class.
  tf::define_tunerfeed(m);
  tf::define_tunerfeed_renew(m);
  tf::define_update_auth_response_with_epg(m);
  // Needs List and Optional already bound: the type of Channel's `categories` is built here.
  tf::define_channels(m);
  tf::define_tunerfeed_response(m);
}
