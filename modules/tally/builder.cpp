// The metrics file builder: the three counts and the platform's channel list as metrics rows,
// written as the metrics file. Rows: every full row (per channel gid of the channel list, a
// full count row of each organisation), then the custom count rows, then the svod rows.
#include "tally.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace aaa::tally {

namespace {

// Writes all of `data` to `fd`; false with errno set when a write fails.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::atomic<unsigned> temporary_files{0};

// Writes `size` bytes of `data` as the whole content of the file at `path`, as a plain write
// does: the file is opened (created with 0666 less the umask, or truncated), written and
// closed. Returns 0 or the errno of the step that failed.
int write_in_place(const std::string& path, const char* data, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = write_all(fd, data, size) ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// Replaces the file at `path` whole by `text`: a new file in the same directory, created with
// the mode that a plain new file gets (0666 less the umask), written, flushed to disk and
// renamed over `path`. A reader opens either the old file or the new one, never a part of
// one; when any step fails the old file stays and the new one is removed. When the directory
// refuses the new file for want of permission, the file is rewritten in place instead, with
// a warning that names the directory. Errors are OSError naming `path`. The GIL is released
// while the file is written.
void replace_file(const std::string& path, const py::str& text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data == nullptr) throw py::error_already_set();

  std::filesystem::path target(path);
  std::string prefix = (target.parent_path() / ("." + target.filename().string())).string() + "." +
                       std::to_string(::getpid()) + ".";
  int error = 0;
  int refused = 0;  // why the directory refused the new file, when it was written in place
  {
    py::gil_scoped_release unlocked;
    std::string temporary;
    int fd = -1;
    while (fd < 0) {
      temporary = prefix + std::to_string(temporary_files++) + ".tmp";
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
      refused = errno;
      error = write_in_place(path, data, static_cast<std::size_t>(size));
    } else if (fd < 0) {
      error = errno;
    } else {
      bool written = write_all(fd, data, static_cast<std::size_t>(size)) && ::fsync(fd) == 0;
      if (!written) error = errno;
      if (::close(fd) != 0 && written) error = errno;
      if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
      if (error != 0) ::unlink(temporary.c_str());
    }
  }
  if (error != 0) {
    errno = error;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
  }
  if (refused != 0) {
    std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    glue::log::warning(
        "Cannot create a file in the metrics folder %s (%s): the metrics file was rewritten in "
        "place, so its replacement was not atomic",
        folder.string(), std::strerror(refused));
  }
}

}  // namespace

py::list all_gids(py::object self) {
  py::list gids;
  for (py::handle channel : self.attr("get")("channels")) gids.append(channel["gid"]);
  return gids;
}

py::list flatten(py::object, py::object lst) {
  py::list flat;
  for (py::handle inner : lst) {
    for (py::handle element : inner) flat.append(element);
  }
  return flat;
}

// A svod count row with `channel` "" and `package` (its name again) added.
py::list get_svod_subscribers_metric(py::object self) {
  py::list rows;
  for (py::handle count : self.attr("flatten")(self.attr("get_svod_packages")())) {
    py::dict row = glue::builtin("dict")(count);
    row["channel"] = "";
    row["package"] = count["name"];
    rows.append(row);
  }
  return rows;
}

// The full count runs anew for every gid, so each full count row repeats once per channel.
py::list get_full_package_metric(py::object self) {
  py::list rows;
  for (py::handle gid : self.attr("all_gids")()) {
    for (py::handle organisation : self.attr("get_amount_subscriptions_type_full")()) {
      for (py::handle count : organisation) {
        py::dict row;
        row["channel"] = gid;
        row["quantity"] = count["quantity"];
        row["package"] = count["name"];
        row["domain"] = count["domain"];
        rows.append(row);
      }
    }
  }
  return rows;
}

// Nothing is caught: a failed build leaves the metrics file as it was.
void set_metric(py::object self) {
  py::list rows;
  for (py::handle row : self.attr("get_full_package_metric")()) rows.append(row);
  for (py::handle organisation : self.attr("get_custom_package")()) {
    for (py::handle row : organisation) rows.append(row);
  }
  // The first svod build only tells whether there are svod rows; the second one is written.
  if (py::bool_(self.attr("get_svod_subscribers_metric")())) {
    for (py::handle row : self.attr("get_svod_subscribers_metric")()) rows.append(row);
  }
  replace_file(metrics_file(), scope["json"].attr("dumps")(rows));
}

}  // namespace aaa::tally
