/*
 * Takes an exclusive flock on a file, either in one non-blocking try or by polling until a
 * deadline. A FileLock with no descriptor stands for a lock held elsewhere, and take_within
 * retries that case every 50 ms.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace bm::platform {

Result<FileLock> FileLock::try_take(const std::filesystem::path& file) {
  int raw;
  do {
    // The open is retried when a signal interrupts it.
    raw = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return Error{std::strerror(errno)};
  Fd fd(raw);
  int rc;
  do {
    rc = flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return FileLock(std::move(fd));
  // Held elsewhere: the result owns nothing, and the descriptor opened here closes when fd goes.
  if (errno == EWOULDBLOCK) return FileLock(Fd());
  return Error{std::strerror(errno)};
}

Result<FileLock> FileLock::take_within(const std::filesystem::path& file, std::chrono::milliseconds wait) {
  constexpr auto kRetry = std::chrono::milliseconds(50);
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    Result<FileLock> lock = try_take(file);
    if (!lock || lock->held()) return lock;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return lock;
    // The last sleep is cut to the time left: with a 120 ms wait, tries fall near 0, 50, 100 and
    // 120 ms.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kRetry, end - now));
  }
}

}  // namespace bm::platform
