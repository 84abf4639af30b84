// The injectable clock: every read of "now" goes through one of these.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "status.h"

namespace bm {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(TimePoint t) : t_(t) {}
  TimePoint now() const override { return t_; }
  void set(TimePoint t) { t_ = t; }

 private:
  TimePoint t_;
};

// Broken-down local time (the process's time zone).
struct LocalTime {
  int year = 1970;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 4;               // 0 = Sunday
  long utc_offset_seconds = 0;   // local minus UTC
};

LocalTime to_local(TimePoint t);

// "YYYY-MM-DDTHH:MM:SS" read as local time; fails with
// "not a local time YYYY-MM-DDTHH:MM:SS" when malformed.
Result<TimePoint> parse_local_datetime(std::string_view text);

// "%Y-%m-%d" of a local time.
std::string format_date(const LocalTime& t);
// "%Y-%m-%dT%H:%M:%S" of a local time.
std::string format_datetime(const LocalTime& t);

}  // namespace bm
