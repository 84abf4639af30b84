/*
 * Converts system-clock time points to broken-down local time and reads and writes the fixed
 * "YYYY-MM-DDTHH:MM:SS" form. Parsing checks the shape and field ranges by hand, then lets mktime
 * apply the process's time zone and daylight saving.
 */
#include "dates/clock.h"

#include <cstdio>
#include <ctime>

namespace bm {

LocalTime to_local(TimePoint t) {
  using namespace std::chrono;
  auto since = t.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  auto ms = duration_cast<milliseconds>(since - secs).count();
  // duration_cast truncates toward zero, so -1.5 s splits into -1 s and -500 ms. Borrowing makes
  // that -2 s and 500 ms, which keeps millisecond in 0..999.
  if (ms < 0) {  // before the epoch: borrow a second
    ms += 1000;
    secs -= seconds(1);
  }
  std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  // localtime_r and tm_gmtoff come from POSIX, not standard C++.
  localtime_r(&tt, &tm);
  LocalTime lt;
  lt.year = tm.tm_year + 1900;
  lt.month = tm.tm_mon + 1;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec;
  lt.millisecond = static_cast<int>(ms);
  lt.weekday = tm.tm_wday;
  lt.utc_offset_seconds = tm.tm_gmtoff;
  return lt;
}

namespace {

constexpr const char* kMalformed = "not a local time YYYY-MM-DDTHH:MM:SS";

// Reads exactly n digits with no bounds check; the caller has already required 19 characters.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

Result<TimePoint> parse_local_datetime(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
    return Error{kMalformed};
  int y, mo, d, h, mi, se;
  if (!digits(s, 0, 4, y) || !digits(s, 5, 2, mo) || !digits(s, 8, 2, d) || !digits(s, 11, 2, h) ||
      !digits(s, 14, 2, mi) || !digits(s, 17, 2, se))
    return Error{kMalformed};
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return Error{kMalformed};
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  // -1 lets mktime decide whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  std::time_t tt = std::mktime(&tm);
  if (tt == static_cast<std::time_t>(-1)) return Error{kMalformed};
  // mktime normalises an out-of-range day, so 2023-02-31 comes back as 3 March; the changed month
  // exposes the bad date.
  if (tm.tm_mday != d || tm.tm_mon != mo - 1) return Error{kMalformed};  // 31 February and the like
  return std::chrono::system_clock::from_time_t(tt);
}

std::string format_date(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

std::string format_datetime(const LocalTime& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

}  // namespace bm
