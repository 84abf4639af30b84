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

// Errors while writing are ignored: the log never stops the program.
void append_line(const Result<platform::Fd>& fd, std::string_view message) {
  if (!fd) return;
  SystemClock clock;
  (void)platform::write_all(fd->get(), format_log_line(clock, message));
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
  append_line(platform::open_for_writing(*local / "Billowmere" / "startup.log", true), message);
}

StartupLogWriter::StartupLogWriter() {
  if (auto local = platform::local_data_dir()) {
    std::filesystem::path dir = *local / "Billowmere";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    path_ = dir / "startup.log";
    (void)platform::open_for_writing(path_, false);  // emptied; a log that cannot be written stays unwritten
    return;
  }
  // The temporary folder is shared: our own folder in it, mode 0700, and no
  // link followed on the way to the file.
  shared_ = true;
  std::filesystem::path temp = platform::temp_dir();
  std::error_code ec;
  std::filesystem::create_directories(temp, ec);
  path_ = temp / "Billowmere" / "startup.log";
  if (Result<platform::Fd> dir = platform::open_private_dir(path_.parent_path(), true))
    (void)platform::open_private_file(dir->get(), "startup.log", false);  // emptied, as above
}

void StartupLogWriter::line(std::string_view message) const {
  if (path_.empty()) return;
  if (!shared_) {
    append_line(platform::open_for_writing(path_, true), message);
    return;
  }
  Result<platform::Fd> file = [&]() -> Result<platform::Fd> {
    BM_TRY_ASSIGN(platform::Fd dir, platform::open_private_dir(path_.parent_path(), false));
    return platform::open_private_file(dir.get(), "startup.log", true);
  }();
  append_line(file, message);
}

}  // namespace bm
