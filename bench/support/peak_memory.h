// The peak resident memory that one piece of work adds to what the process
// held before it, read from /proc/self (Linux).
#pragma once

#include <benchmark/benchmark.h>

#include "resident_memory.h"

namespace bm::bench {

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
