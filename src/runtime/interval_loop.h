// The background-loop runner of the reminder and the e-mail poll.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace bm {

// One pass of the loop called `name`, inside the memory guard (within_memory):
// a pass that runs out of memory ends there, the locks it held are clean
// again, and the line "<name> pass FAILED: Not enough memory to run this
// command" goes to the startup log.
void run_loop_pass(std::string_view name, const std::function<void()>& pass);

// An interval ticker on a detached worker thread: the first tick comes at once
// and only starts the schedule, so the first pass runs one period after start;
// missed ticks run one after another until it is back on schedule. Each pass
// runs through run_loop_pass, so running out of memory ends that pass only.
// A fatal error inside a pass, or another exception that escapes it, ends
// this loop only.
void start_interval_loop(std::string_view name, std::chrono::milliseconds period, std::function<void()> pass);

// The runner's schedule: given the loop's start and the current time, how
// many passes are due in total.
long long due_passes(std::chrono::steady_clock::time_point start,
                     std::chrono::steady_clock::time_point now,
                     std::chrono::milliseconds period);

}  // namespace bm
