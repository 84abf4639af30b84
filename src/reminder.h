// The hourly reminder: its texts, its period and the working-hours parser.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace bm {

inline constexpr std::chrono::milliseconds kReminderPeriod{3600 * 1000};
inline constexpr std::string_view kReminderTitle = "Billowmere \u2014 What did you work on?";
inline constexpr std::string_view kReminderBody = "No time logged in the last hour. Click to open Billowmere.";

// "HH:MM" as minutes after midnight, in wrapping unsigned 32-bit arithmetic;
// 0 unless the text splits at its first ':' into two plain decimal numbers.
uint32_t parse_hhmm(std::string_view text);

}  // namespace bm
