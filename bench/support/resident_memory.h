// This process's resident memory, read from /proc/self (Linux): for the
// benchmarks' peaks and the tests that hold a piece of work to its size.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bm {

// In bytes: "VmRSS" now or "VmHWM", the peak since the last reset_peak_rss().
inline double status_bytes(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atof(line + n + 1);
  std::fclose(f);
  return kb * 1024;
}

// False where the peak cannot be reset.
inline bool reset_peak_rss() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace bm
