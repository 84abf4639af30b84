// The peak resident memory that one piece of work adds to what the process
// held before it, read from /proc/self (Linux).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bm::bench {

// Resident memory of this process, in bytes: "VmRSS" now or "VmHWM", the peak
// since the last reset_peak_rss().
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

inline bool reset_peak_rss() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// Runs `work` once per iteration and sets the counters peak_added_MB, the
// peak it added, and `ratio_name`, that peak as a multiple of `input_bytes`.
template <class Work>
void peak_memory(benchmark::State& state, double input_bytes, const char* ratio_name, Work work) {
  double added = 0;
  for (auto _ : state) {
    if (!reset_peak_rss()) {
      state.SkipWithError("the peak resident size cannot be reset here");
      return;
    }
    double before = status_bytes("VmRSS");
    work();
    added = status_bytes("VmHWM") - before;
  }
  state.counters["peak_added_MB"] = added / 1e6;
  state.counters[ratio_name] = added / input_bytes;
}

}  // namespace bm::bench
