// The background-loop runner of the reminder and the e-mail poll.
#pragma once

#include <chrono>
#include <functional>

namespace bm {

// An interval ticker on a detached worker thread: the first tick comes at once
// and only starts the schedule, so the first pass runs one period after start;
// missed ticks run one after another until it is back on schedule. A fatal
// error inside a pass, or an exception that escapes it, ends this loop only.
void start_interval_loop(std::chrono::milliseconds period, std::function<void()> pass);

// The runner's schedule: given the loop's start and the current time, how
// many passes are due in total.
long long due_passes(std::chrono::steady_clock::time_point start,
                     std::chrono::steady_clock::time_point now,
                     std::chrono::milliseconds period);

}  // namespace bm
