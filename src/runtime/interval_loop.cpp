#include "runtime/interval_loop.h"

#include <new>
#include <string>
#include <thread>

#include "runtime/crash.h"
#include "runtime/out_of_memory.h"
#include "runtime/startup_log.h"

namespace bm {

long long due_passes(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now,
                     std::chrono::milliseconds period) {
  if (now < start || period.count() <= 0) return 0;
  return (now - start) / period;
}

void run_loop_pass(std::string_view name, const std::function<void()>& pass) {
  const Status done = within_memory([&] {
    pass();
    return Status();
  });
  if (done) return;
  try {
    write_startup_log(std::string(name) + " pass FAILED: " + done.error());
  } catch (const std::bad_alloc&) {
    // The line is lost; the loop goes on all the same.
  }
}

void start_interval_loop(std::string_view name, std::chrono::milliseconds period, std::function<void()> pass) {
  std::thread([name = std::string(name), period, pass = std::move(pass)] {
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
          run_loop_pass(name, pass);
          continue;
        }
        std::this_thread::sleep_until(start + period * (done + 1));
      }
    });
  }).detach();
}

}  // namespace bm
