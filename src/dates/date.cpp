/*
 * Parses, formats and shifts calendar dates in the proleptic Gregorian calendar. Parsing moves a
 * Reader cursor through the text, and each step returns an error message, or nullptr on success.
 * Arithmetic converts a date to days since 1970-01-01, adds to that count and converts back;
 * weekday and the week range are built on the same count.
 */
#include "dates/date.h"

#include <cstdint>
#include <cstdio>

namespace bm {

namespace {

constexpr const char* kOutOfRange = "input is out of range";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTrailing = "trailing input";

bool is_leap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(long long y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Byte length of the Unicode white space character that starts at s[i], or 0.
size_t white_space_at(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && i + 1 < s.size() && (b(i + 1) == 0x85 || b(i + 1) == 0xa0)) return 2;
  if (i + 2 >= s.size()) return 0;
  unsigned char c1 = b(i + 1), c2 = b(i + 2);
  if (c == 0xe1 && c1 == 0x9a && c2 == 0x80) return 3;  // U+1680
  if (c == 0xe2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf))
    return 3;                                            // U+2000..200A, U+2028, U+2029, U+202F
  if (c == 0xe2 && c1 == 0x81 && c2 == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  void skip_white_space() {
    while (i_ < s_.size()) {
      size_t n = white_space_at(s_, i_);
      if (n == 0) return;
      i_ += n;
    }
  }

  // One to max_digits digits (max_digits 0: any number of them).
  const char* number(size_t max_digits, long long& out) {
    // Checks for overflow before each multiply, so an over-long signed year gives kOutOfRange
    // instead of wrapping. With max_digits 4, "12345" stops after "1234" and leaves the "5" for
    // the next step.
    if (i_ == s_.size()) return kTooShort;
    if (!is_digit(s_[i_])) return kInvalid;
    long long v = 0;
    size_t n = 0;
    while (i_ < s_.size() && is_digit(s_[i_]) && (max_digits == 0 || n < max_digits)) {
      int d = s_[i_] - '0';
      if (v > (INT64_MAX - d) / 10) return kOutOfRange;
      v = v * 10 + d;
      ++i_;
      ++n;
    }
    out = v;
    return nullptr;
  }

  // A year: one to four digits, or a sign and one or more digits.
  const char* year(long long& out) {
    // White space may precede the year, month and day, but not a hyphen or the end of input. A
    // signed year takes any number of digits, so "-0001" and "+10000" are read here and bounded
    // only in parse.
    skip_white_space();
    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) {
      bool negative = s_[i_] == '-';
      ++i_;
      if (const char* e = number(0, out)) return e;
      if (negative) out = -out;
      return nullptr;
    }
    return number(4, out);
  }

  const char* field(long long lo, long long hi, long long& out) {
    skip_white_space();
    // Takes one or two digits: "2024-1-5" is accepted, while "2024-123-01" stops after "12" and
    // then fails at the hyphen with kInvalid.
    if (const char* e = number(2, out)) return e;
    return out < lo || out > hi ? kOutOfRange : nullptr;
  }

  const char* hyphen() {
    if (i_ == s_.size()) return kTooShort;
    if (s_[i_] != '-') return kInvalid;
    ++i_;
    return nullptr;
  }

  bool at_end() const { return i_ == s_.size(); }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

const char* parse(std::string_view text, Date& out) {
  Reader r(text);
  long long y = 0, m = 0, d = 0;
  if (const char* e = r.year(y)) return e;
  if (y < kMinYear || y > kMaxYear) return kOutOfRange;
  if (const char* e = r.hyphen()) return e;
  if (const char* e = r.field(1, 12, m)) return e;
  if (const char* e = r.hyphen()) return e;
  if (const char* e = r.field(1, 31, d)) return e;
  if (!r.at_end()) return kTrailing;
  // Month length is checked only after the whole text is read. "2023-02-29" gives kOutOfRange,
  // "2024-02-29" passes, and "2023-02-30x" reports kTrailing first.
  if (d > days_in_month(y, static_cast<int>(m))) return kOutOfRange;
  out = Date{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
  return nullptr;
}

// Rounds toward negative infinity: floor_div(-1, 400) is 0 - 1 = -1, where plain division gives 0.
long long floor_div(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

Result<Date> parse_date(std::string_view text) {
  Date out;
  if (const char* e = parse(text, out)) return Error{e};
  return out;
}

std::string format_date(const Date& d) {
  char buf[32];
  // Each form is one that parse_date reads back: year 5 gives "0005-...", year -1 gives
  // "-0001-01-01", and year 10000 gives "+10000-01-01".
  if (d.year >= 0 && d.year <= 9999)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  else if (d.year < 0)
    std::snprintf(buf, sizeof buf, "-%04d-%02d-%02d", -d.year, d.month, d.day);
  else
    std::snprintf(buf, sizeof buf, "+%d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::string format_label(const Date& d) {
  static constexpr const char* kWeekdays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string s = kWeekdays[weekday(d)];
  s += ", ";
  s += kMonths[d.month - 1];
  s += ' ';
  s += std::to_string(d.day);
  return s;
}

// Days since 1970-01-01 in the proleptic Gregorian calendar (era arithmetic:
// 400-year cycles of 146097 days, years counted from March).
long long days_from_civil(const Date& d) {
  // January and February count as months of the previous year, so the leap day ends the counted
  // year. Check with 1970-01-01: y is 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097
  // + 135080 - 719468 = 0.
  long long y = static_cast<long long>(d.year) - (d.month <= 2 ? 1 : 0);
  long long era = floor_div(y, 400);
  long long yoe = y - era * 400;                                     // 0..399
  long long mp = (d.month + 9) % 12;                                 // March = 0
  long long doy = (153 * mp + 2) / 5 + d.day - 1;                    // 0..365
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;             // 0..146096
  return era * 146097 + doe - 719468;
}

// Undoes days_from_civil step by step. floor_div keeps counts before 1970 in the correct era.
Date civil_from_days(long long days) {
  long long z = days + 719468;
  long long era = floor_div(z, 146097);
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return Date{static_cast<int>(year), month, day};
}

Date add_days(const Date& d, long long days) { return civil_from_days(days_from_civil(d) + days); }

Result<Date> add_days_checked(const Date& d, long long days) {
  static const long long kFirst = days_from_civil(Date{kMinYear, 1, 1});
  static const long long kLast = days_from_civil(Date{kMaxYear, 12, 31});
  long long base = days_from_civil(d);
  // Compares the offset with the distance to each bound rather than computing base + days, so a
  // huge offset cannot overflow before the check.
  if (days > kLast - base || days < kFirst - base) return Error{kOutOfRange};
  return civil_from_days(base + days);
}

int weekday(const Date& d) {
  // C++ % keeps the dividend's sign, so five days before 1970-01-01 gives -1, which is lifted to
  // 6, Saturday.
  long long w = (days_from_civil(d) + 4) % 7;  // 1970-01-01 was a Thursday
  return static_cast<int>(w < 0 ? w + 7 : w);
}

Result<Week> parse_week_start(std::string_view text) {
  Week week;
  // A week runs from start to start + 6 inclusive; a start within six days of the end of kMaxYear
  // gets add_days_checked's out-of-range error.
  BM_TRY_ASSIGN(week.start, parse_date(text));
  BM_TRY_ASSIGN(week.end, add_days_checked(week.start, 6));
  week.end_text = format_date(week.end);
  return week;
}

}  // namespace bm
