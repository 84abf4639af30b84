// An exclusive lock on a file, held while its holder lives (the system lets
// go however the process ends, a crash included).
#pragma once

#include <chrono>
#include <filesystem>

#include "platform/fd.h"
#include "status.h"

namespace bm::platform {

class FileLock {
 public:
  // Creates `file` (mode 0600) when it is missing and tries the lock once,
  // without waiting: a lock that is held, or one that another open of the
  // file holds (held() false). Fails when the file cannot be opened or locked.
  // The descriptor is closed on exec: a child never keeps the lock.
  static Result<FileLock> try_take(const std::filesystem::path& file);
  // The same, trying again now and then while the lock is held elsewhere,
  // until `wait` has passed: held() false only when it was held all along.
  static Result<FileLock> take_within(const std::filesystem::path& file, std::chrono::milliseconds wait);

  bool held() const { return fd_.valid(); }

 private:
  explicit FileLock(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

}  // namespace bm::platform
