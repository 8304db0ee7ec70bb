/*
 * Sets the scope and imports first, because defining `Radius` reads `IntegrationInterface` at
 * once.
 */
#include "radius.hpp"

PYBIND11_MODULE(radius, m) {
  using namespace aaa::radius;
  scope.set(m);
  glue::import_module(m, "subprocess");
  glue::import_names(m, "vantix.qel.aaa.interfaces", {"IntegrationInterface"});
  define_radius_client(m);
  define_radius(m);
}
