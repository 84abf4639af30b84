#include "runtime/interval_loop.h"

#include <thread>

#include "runtime/crash.h"

namespace bm {

long long due_passes(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now,
                     std::chrono::milliseconds period) {
  if (now < start || period.count() <= 0) return 0;
  return (now - start) / period;
}

void start_interval_loop(std::chrono::milliseconds period, std::function<void()> pass) {
  std::thread([period, pass = std::move(pass)] {
    const auto start = std::chrono::steady_clock::now();  // the first tick: starts the schedule
    long long done = 0;
    // A fatal error, or an exception that escapes a pass, ends this loop only.
    run_until_fatal([&] {
      for (;;) {
        auto now = std::chrono::steady_clock::now();
        long long due = due_passes(start, now, period);
        if (due > done) {
          // Missed ticks are delivered one after another.
          ++done;
          pass();
          continue;
        }
        std::this_thread::sleep_until(start + period * (done + 1));
      }
    });
  }).detach();
}

}  // namespace bm
