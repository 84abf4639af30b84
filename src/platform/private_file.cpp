#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace bm::platform {

namespace {

bool ours(int fd, bool want_dir) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  if (st.st_uid != geteuid()) return false;
  if (want_dir) return S_ISDIR(st.st_mode);
  return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

}  // namespace

int open_private_dir(const std::filesystem::path& dir, bool create) {
  if (create && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!ours(fd, true)) {
    close(fd);
    return -1;
  }
  return fd;
}

int open_private_file(int dirfd, const std::filesystem::path& name, bool append) {
  // Non-blocking, so that a planted pipe without a reader cannot hold us.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
  int fd = openat(dirfd, name.c_str(), flags, 0600);
  if (fd < 0) return -1;
  if (!ours(fd, false)) {
    close(fd);
    return -1;
  }
  // An older file of ours may be readable by others: the text is private.
  // Only now is it safe to empty: the open itself must not truncate a foreign file.
  if (fchmod(fd, 0600) != 0 || (!append && ftruncate(fd, 0) != 0)) {
    close(fd);
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace bm::platform
