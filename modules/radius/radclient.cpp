// One run of radclient. The request's attributes, password included, go to its standard
// input and the shared secret to a file of mode 0600 that only lives while it runs, so that
// neither shows in its command line (readable by every local user). It prints the request,
// so none of its output reaches the service's streams. It runs in a session of its own so
// that its whole process group can be killed at the bound.
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "radius.hpp"

namespace aaa::radius {

namespace {

constexpr double kTimeoutSeconds = 6;

// Why the program could not be started. Python's own texts for this can repeat the
// command, so the text is built here from the error's kind.
std::string start_failure(py::handle error) {
  if (py::isinstance(error, glue::builtin("OSError")) && !error.attr("strerror").is_none()) {
    return "radclient could not be started: " + error.attr("strerror").cast<std::string>();
  }
  return "radclient could not be started: " + kind_of(error);
}

// Kills every process of the child's group, then reaps the child and closes its input.
void kill_group(py::handle child) {
  try {
    glue::imported("os", "killpg")(child.attr("pid"), glue::imported("signal", "SIGKILL"));
  } catch (py::error_already_set& error) {
    if (!error.matches(PyExc_ProcessLookupError)) throw;
  }
  child.attr("communicate")();
}

std::string exit_failure(int status) {
  if (status < 0) return "radclient was ended by signal " + std::to_string(-status);
  return "radclient exited with status " + std::to_string(status);
}

// A temporary file of mode 0600 (tempfile.mkstemp) holding the shared secret; removed when
// this object goes, however the run ends.
class SecretFile {
 public:
  explicit SecretFile(const std::string& secret) {
    py::tuple made = glue::imported("tempfile", "mkstemp")("prefix"_a = "radius-");
    int fd = made[0].cast<int>();
    path_ = made[1];
    native_ = glue::imported("os", "fsencode")(path_).cast<std::string>();
    bool written = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    int error = errno;
    ::close(fd);
    if (!written) {
      ::unlink(native_.c_str());
      errno = error;
      PyErr_SetFromErrno(PyExc_OSError);
      throw py::error_already_set();
    }
  }
  ~SecretFile() { ::unlink(native_.c_str()); }
  SecretFile(const SecretFile&) = delete;
  SecretFile& operator=(const SecretFile&) = delete;

  const py::object& path() const { return path_; }

 private:
  py::object path_;
  std::string native_;
};

}  // namespace

std::string run_radclient(py::handle server, const std::string& attributes,
                          const std::string& secret) {
  py::object subprocess = scope["subprocess"].attr("Popen");
  py::object devnull = scope["subprocess"].attr("DEVNULL");
  std::optional<SecretFile> secret_file;
  py::object child;
  try {
    secret_file.emplace(secret);
    py::list arguments;
    arguments.append("radclient");
    arguments.append("-S");
    arguments.append(secret_file->path());
    arguments.append(server);
    arguments.append("auth");
    child = subprocess(arguments, "stdin"_a = scope["subprocess"].attr("PIPE"),
                       "stdout"_a = devnull, "stderr"_a = devnull, "start_new_session"_a = true);
  } catch (py::error_already_set& error) {
    if (!error.matches(PyExc_Exception)) throw;
    return start_failure(error.value());
  }

  int status;
  try {
    child.attr("communicate")(py::bytes(attributes), "timeout"_a = kTimeoutSeconds);
    status = child.attr("returncode").cast<int>();
  } catch (py::error_already_set& error) {
    kill_group(child);
    if (!error.matches(scope["subprocess"].attr("TimeoutExpired"))) throw;
    return "radclient did not end within 6 seconds";
  } catch (...) {
    kill_group(child);
    throw;
  }
  return status == 0 ? std::string() : exit_failure(status);
}

}  // namespace aaa::radius
