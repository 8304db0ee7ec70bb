// One run of radtest. The tool prints the request, password included, so none of its output
// reaches the service's streams; it gets no pipes either, which a surviving child could hold
// open. It runs in a session of its own so that its whole process group (the shell script
// and the RADIUS client it pipes into) can be killed at the bound.
#include <string>

#include "radius.hpp"

namespace aaa::radius {

namespace {

constexpr double kTimeoutSeconds = 6;

// Why the program could not be started. Python's own texts for this can repeat the
// command, so the text is built here from the error's kind.
std::string start_failure(py::handle error) {
  if (py::isinstance(error, glue::builtin("OSError")) && !error.attr("strerror").is_none()) {
    return "radtest could not be started: " + error.attr("strerror").cast<std::string>();
  }
  return "radtest could not be started: " + kind_of(error);
}

// Kills every process of the child's group and reaps the child.
void kill_group(py::handle child) {
  try {
    glue::imported("os", "killpg")(child.attr("pid"), glue::imported("signal", "SIGKILL"));
  } catch (py::error_already_set& error) {
    if (!error.matches(PyExc_ProcessLookupError)) throw;
  }
  child.attr("wait")();
}

std::string exit_failure(int status) {
  if (status < 0) return "radtest was ended by signal " + std::to_string(-status);
  return "radtest exited with status " + std::to_string(status);
}

}  // namespace

std::string run_radtest(const py::list& arguments) {
  py::object devnull = scope["subprocess"].attr("DEVNULL");
  py::object child;
  try {
    child = scope["subprocess"].attr("Popen")(arguments, "stdin"_a = devnull, "stdout"_a = devnull,
                                              "stderr"_a = devnull, "start_new_session"_a = true);
  } catch (py::error_already_set& error) {
    if (!error.matches(PyExc_Exception)) throw;
    return start_failure(error.value());
  }

  int status;
  try {
    status = child.attr("wait")("timeout"_a = kTimeoutSeconds).cast<int>();
  } catch (py::error_already_set& error) {
    kill_group(child);
    if (!error.matches(scope["subprocess"].attr("TimeoutExpired"))) throw;
    return "radtest did not end within 6 seconds";
  } catch (...) {
    kill_group(child);
    throw;
  }
  return status == 0 ? std::string() : exit_failure(status);
}

}  // namespace aaa::radius
