// Calendar dates as the commands take and write them ("%Y-%m-%d").
#pragma once

#include <string>
#include <string_view>

#include "status.h"

namespace bm {

struct Date {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  bool operator==(const Date&) const = default;
  auto operator<=>(const Date&) const = default;
};

// The years this library represents; a date outside them is "out of range".
inline constexpr int kMinYear = -999999;
inline constexpr int kMaxYear = 999999;

// Reads a "weekStart" (or any "%Y-%m-%d") text. A failure is one of the date
// parser's four messages: "input is out of range", "input contains invalid
// characters", "premature end of input", "trailing input".
Result<Date> parse_date(std::string_view text);

// Years 0..9999 with four digits; others "-0001", "+10000" (both read back).
std::string format_date(const Date& d);  // "%Y-%m-%d"
// "%A, %b %-d" in English: "Sunday, Jan 7".
std::string format_label(const Date& d);
Date add_days(const Date& d, long long days);
// As add_days; "input is out of range" when the result lies outside the
// representable years.
Result<Date> add_days_checked(const Date& d, long long days);
int weekday(const Date& d);  // 0 = Sunday
long long days_from_civil(const Date& d);
Date civil_from_days(long long days);

// A week as the commands that take `weekStart` cover it: the parsed day and
// the six days after it. `end_text` is the last day written "%Y-%m-%d".
struct Week {
  Date start;
  Date end;
  std::string end_text;
};
// Fails with the parser's message; a week that runs past the last
// representable day fails with "input is out of range".
Result<Week> parse_week_start(std::string_view text);

}  // namespace bm
