// Mutexes that guard process-wide state of a Python library across threads.
#pragma once

#include <mutex>

#include <pybind11/pybind11.h>

namespace glue {

namespace py = pybind11;

// Takes `mutex` for the caller, who holds the GIL. When the mutex is busy the GIL is released
// while waiting, so that the holder, which may release the GIL itself (file reads inside),
// can finish and unlock. The GIL is held again on return; the lock ends with the object.
inline std::unique_lock<std::mutex> lock_with_gil(std::mutex& mutex) {
  std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    py::gil_scoped_release release;
    lock.lock();
  }
  return lock;
}

}  // namespace glue
