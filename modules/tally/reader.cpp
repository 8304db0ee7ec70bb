// The metrics reader and the background refresh. Every read answers from the metrics file
// (or the sample row when the file is unusable) and causes one refresh: a GET to this
// service's refresh resource, from a thread of its own, that rebuilds the file in a request
// of its own. Refreshes of the process are coalesced: at most one request in flight and one
// queued behind it. A read while one runs and one waits adds nothing: the queued refresh has
// not started yet, so its rebuild already covers what that read could not see.
#include "tally.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace aaa::tally {

namespace {

// Refreshes of this process; a forked child starts with none. `lock` guards both flags and
// is never held while Python code runs.
struct Refreshes {
  std::mutex lock;
  bool running = false;  // a refresh thread exists
  bool queued = false;   // it starts one more refresh when it ends
};

Refreshes& refreshes() {
  return per_process<Refreshes>();
}

void start_refresh_thread(py::object collector);

// The body of a refresh thread: one refresh request, then the queued one in a new thread.
// An error of the request still ends the thread with it (the threading default report
// writes it to standard error), after the queued refresh has been started.
void run_refresh(py::object collector) {
  auto next = [&] {
    Refreshes& state = refreshes();
    {
      std::lock_guard<std::mutex> hold(state.lock);
      if (!state.queued) {
        state.running = false;
        return;
      }
      state.queued = false;
    }
    start_refresh_thread(collector);
  };
  try {
    collector.attr("update_metric")();
  } catch (...) {
    next();
    throw;
  }
  next();
}

// Starts a thread named after the refresh request; a thread that cannot be started leaves no
// refresh running and fails with the interpreter's error.
void start_refresh_thread(py::object collector) {
  py::cpp_function body([collector] { run_refresh(collector); }, py::name("update_metric"));
  try {
    scope["threading"].attr("Thread")("target"_a = body).attr("start")();
  } catch (...) {
    Refreshes& state = refreshes();
    std::lock_guard<std::mutex> hold(state.lock);
    state.running = false;
    state.queued = false;
    throw;
  }
}

// The sample row, a new list and mapping every time.
py::list sample_rows() {
  py::dict row;
  row["channel"] = "o1ch11";
  row["domain"] = scope["Config"].attr("default_domain")();
  row["package"] = "Apple";
  row["quantity"] = 1;
  py::list rows;
  rows.append(row);
  return rows;
}

// The whole metrics file as text (UTF-8), decoded as one JSON value. The GIL is released
// while the file is read.
py::object read_metrics_file() {
  std::string path = metrics_file();
  std::string content;
  int error = 0;
  {
    py::gil_scoped_release unlocked;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = errno;
    } else {
      char buffer[1 << 16];
      for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
          content.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
          break;
        } else if (errno != EINTR) {
          error = errno;
          break;
        }
      }
      ::close(fd);
    }
  }
  if (error != 0) {
    errno = error;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
  }
  py::object text = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(content.data(), static_cast<Py_ssize_t>(content.size()), "strict"));
  if (!text) throw py::error_already_set();
  return scope["json"].attr("loads")(text);
}

}  // namespace

void start_thread_metric(py::object self) {
  Refreshes& state = refreshes();
  {
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.running) {
      state.queued = true;
      return;
    }
    state.running = true;
  }
  start_refresh_thread(self);
}

// The answer is not read: the refresh resource answers null whether the rebuild worked or not.
void update_metric(py::object) {
  py::str url(glue::setting_text(kRefreshUrl, kDefaultRefreshUrl));
  glue::http::get(url, request_timeout());
}

// Whatever the read gives, and also when an interrupt leaves it, one refresh is started
// after the file is closed.
py::object get_metric(py::object self) {
  py::object rows;
  try {
    rows = glue::guard(read_metrics_file, [](py::object) -> py::object { return sample_rows(); });
  } catch (...) {
    self.attr("start_thread_metric")();
    throw;
  }
  self.attr("start_thread_metric")();
  return rows;
}

}  // namespace aaa::tally
