// The hourly reminder: its texts, its period, the working-hours parser and
// its pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace bm {

struct CommandContext;

inline constexpr std::chrono::milliseconds kReminderPeriod{3600 * 1000};
inline constexpr std::string_view kReminderTitle = "Billowmere \u2014 What did you work on?";
inline constexpr std::string_view kReminderBody = "No time logged in the last hour. Click to open Billowmere.";

// "HH:MM" as minutes after midnight, in wrapping unsigned 32-bit arithmetic;
// 0 unless the text splits at its first ':' into two plain decimal numbers.
uint32_t parse_hhmm(std::string_view text);

// One pass of the hourly reminder.
void reminder_pass(CommandContext& ctx);
// The hourly reminder as a detached task: one pass an hour, the first one
// an hour after start.
void reminder_loop(CommandContext& ctx);

}  // namespace bm
