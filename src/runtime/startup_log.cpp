#include "runtime/startup_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "dates/clock.h"
#include "platform/folders.h"
#include "platform/private_file.h"

namespace bm {

namespace {

void append_line(int fd, std::string_view message) {
  SystemClock clock;
  platform::write_all(fd, format_log_line(clock, message));
}

}  // namespace

std::string format_log_line(const Clock& clock, std::string_view message) {
  LocalTime t = to_local(clock.now());
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d.%03d] ", t.hour, t.minute, t.second, t.millisecond);
  std::string line = stamp;
  line += message;
  line += '\n';
  return line;
}

void write_startup_log(std::string_view message) {
  auto local = platform::local_data_dir();
  if (!local) return;
  std::filesystem::path file = *local / "Billowmere" / "startup.log";
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  append_line(fd, message);
  close(fd);
}

StartupLogWriter::StartupLogWriter() {
  if (auto local = platform::local_data_dir()) {
    std::filesystem::path dir = *local / "Billowmere";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    path_ = dir / "startup.log";
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) close(fd);
    return;
  }
  // The temporary folder is shared: our own folder in it, mode 0700, and no
  // link followed on the way to the file.
  shared_ = true;
  std::filesystem::path temp = platform::temp_dir();
  std::error_code ec;
  std::filesystem::create_directories(temp, ec);
  path_ = temp / "Billowmere" / "startup.log";
  int dir = platform::open_private_dir(path_.parent_path(), true);
  if (dir < 0) return;
  int fd = platform::open_private_file(dir, "startup.log", false);
  if (fd >= 0) close(fd);
  close(dir);
}

void StartupLogWriter::line(std::string_view message) const {
  if (path_.empty()) return;
  if (!shared_) {
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    append_line(fd, message);
    close(fd);
    return;
  }
  int dir = platform::open_private_dir(path_.parent_path(), false);
  if (dir < 0) return;
  int fd = platform::open_private_file(dir, "startup.log", true);
  close(dir);
  if (fd < 0) return;
  append_line(fd, message);
  close(fd);
}

}  // namespace bm
