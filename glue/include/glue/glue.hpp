// The glue library: what every module of the package needs to read like the system's own
// code rather than like binding machinery. Include this one header.
//
// GIL: every function here touches Python objects and must be called with the GIL held,
// which is always the case inside a module function called from Python. None of them
// releases it: requests, logging and printing run on the caller's thread.
#pragma once

#include <pybind11/stl.h>

#include "glue/call.hpp"
#include "glue/classes.hpp"
#include "glue/errors.hpp"
#include "glue/http.hpp"
#include "glue/integration.hpp"
#include "glue/json.hpp"
#include "glue/lock.hpp"
#include "glue/logging.hpp"
#include "glue/names.hpp"
#include "glue/scope.hpp"
#include "glue/settings.hpp"
#include "glue/text.hpp"
