#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace bm::platform {

namespace {

Error errno_error() { return Error{std::strerror(errno)}; }

bool ours(int fd, bool want_dir) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  if (st.st_uid != geteuid()) return false;
  if (want_dir) return S_ISDIR(st.st_mode);
  return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

}  // namespace

Result<Fd> open_private_dir(const std::filesystem::path& dir, bool create) {
  if (create && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_error();
  Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return errno_error();
  if (!ours(fd.get(), true)) return Error{"not a folder of ours: " + dir.string()};
  return fd;
}

Result<Fd> open_private_file(int dirfd, const std::filesystem::path& name, bool append) {
  // Non-blocking, so that a planted pipe without a reader cannot hold us.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
  Fd fd(openat(dirfd, name.c_str(), flags, 0600));
  if (!fd.valid()) return errno_error();
  if (!ours(fd.get(), false)) return Error{"not a file of ours: " + name.string()};
  // An older file of ours may be readable by others: the text is private.
  // Only now is it safe to empty: the open itself must not truncate a foreign file.
  if (fchmod(fd.get(), 0600) != 0 || (!append && ftruncate(fd.get(), 0) != 0)) return errno_error();
  int fl = fcntl(fd.get(), F_GETFL);
  if (fl >= 0) fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

Result<Fd> open_for_writing(const std::filesystem::path& file, bool append) {
  Fd fd(open(file.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_CLOEXEC, 0666));
  if (!fd.valid()) return errno_error();
  return fd;
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace bm::platform
