/*
 * Sets the module scope, imports names into it, then defines the classes, in that order because
 * the definitions look up names such as BaseModel there.
 */
#include "almanac.hpp"

namespace al = aaa::almanac;

PYBIND11_MODULE(almanac, m) {
  al::scope.set(m);
  glue::import_names(m, "dataclasses", {"dataclass"});
  glue::import_module(m, "datetime");
  glue::import_module(m, "json");
  glue::import_names(m, "typing", {"List"});
  glue::import_names(m, "pydantic", {"BaseModel"});
  glue::import_names(m, "redis", {"StrictRedis"});

  al::define_epg(m);
  al::define_epg_repository(m);
  al::define_epg_for_channel_dto(m);
  al::define_almanac(m);
}
