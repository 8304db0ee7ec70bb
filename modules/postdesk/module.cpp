/*
 * Builds the `postdesk` Python module in three steps: record it in the shared scope, import the
 * Python names that the C++ code looks up by text, then define the mailer and the resources.
 */
#include "postdesk.hpp"

namespace pd = aaa::postdesk;

PYBIND11_MODULE(postdesk, m) {
  // `scope["..."]` look-ups go through this module, so it is set before any define function runs.
  pd::scope.set(m);
  // The standard library of the mailer and of the confirmation code.
  glue::import_module(m, "os");
  glue::import_module(m, "smtplib");
  glue::import_module(m, "ssl");
  glue::import_module(m, "json");
  glue::import_module(m, "hashlib");
  glue::import_module(m, "secrets");
  glue::import_names(m, "datetime", {"datetime"});
  glue::import_names(m, "email.mime.multipart", {"MIMEMultipart"});
  glue::import_names(m, "email.mime.text", {"MIMEText"});
  glue::import_names(m, "email.header", {"Header"});
  glue::import_names(m, "email.utils", {"formataddr", "getaddresses"});
  glue::import_names(m, "email.headerregistry", {"Address"});
  glue::import_names(m, "urllib.parse", {"quote"});
  glue::import_module(m, "i18n");
  glue::import_module(m, "pytz");
  glue::import_module(m, "requests");
  // The web framework and the host.
  glue::import_names(m, "flask", {"request", "render_template"});
  glue::import_names(m, "flask_restful", {"Resource", "reqparse"});
  glue::import_names(m, "vantix.qel.aaa.config", {"Config", "VOD"});
  glue::import_names(m, "vantix.qel.aaa.broker", {"Broker"});
  glue::import_names(m, "vantix.qel.aaa.database", {"DB", "with_db"});
  glue::import_names(m, "vantix.qel.aaa.utils", {"json_body"});

  // `APIEmailPurchase` reads its base `Resource` and the decorator `with_db` from the scope while
  // it is being defined, so the imports must come first.
  pd::define_email(m);
  pd::define_api_email_confirmation(m);
  pd::define_api_email_purchase(m);
}
