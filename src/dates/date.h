// Calendar dates as the commands take and write them ("%Y-%m-%d").
#pragma once

#include <string>
#include <string_view>

namespace bm {

struct Date {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  bool operator==(const Date&) const = default;
  auto operator<=>(const Date&) const = default;
};

// Reads a "weekStart" (or any "%Y-%m-%d") text. On failure `err` is one of the
// date parser's four messages: "input is out of range", "input contains
// invalid characters", "premature end of input", "trailing input".
bool parse_date(std::string_view text, Date& out, std::string& err);

std::string format_date(const Date& d);  // "%Y-%m-%d"
Date add_days(const Date& d, long long days);
int weekday(const Date& d);  // 0 = Sunday
long long days_from_civil(const Date& d);
Date civil_from_days(long long days);

}  // namespace bm
