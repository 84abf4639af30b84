#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace bm::platform {

Result<FileLock> FileLock::try_take(const std::filesystem::path& file) {
  int raw;
  do {
    raw = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return Error{std::strerror(errno)};
  Fd fd(raw);
  int rc;
  do {
    rc = flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return FileLock(std::move(fd));
  if (errno == EWOULDBLOCK) return FileLock(Fd());
  return Error{std::strerror(errno)};
}

}  // namespace bm::platform
