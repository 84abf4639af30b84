// "startup.log", the program's only log.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace bm {

class Clock;

// Appends "[HH:MM:SS.mmm] message\n" to local data/Billowmere/startup.log;
// nothing when local data is unset or the folder is missing. Never fails.
void write_startup_log(std::string_view message);

// setup's writer: fixes its folder once (local data, else the temporary folder,
// + "Billowmere"), creates it and empties the file.
class StartupLogWriter {
 public:
  StartupLogWriter();
  void line(std::string_view message) const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool shared_ = false;  // in the shared temporary folder: opened with care
};

// The line format, for tests.
std::string format_log_line(const Clock& clock, std::string_view message);

}  // namespace bm
