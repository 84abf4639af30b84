/*
 * Checks the date functions. parse_date reads year-month-day text and reports exact error
 * messages; format_date and format_label turn a Date back into text. days_from_civil,
 * civil_from_days, weekday, add_days and add_days_checked work on a day count whose day 0 is
 * 1970-01-01. Parsing and formatting are tested as round trips, and parse_week_start combines
 * parsing with a six-day step. The tested range is years -999999 to 999999, and weekday gives 0
 * for Sunday.
 */
#include "dates/date.h"

#include <gtest/gtest.h>

#include <string>

namespace bm {
namespace {

struct Good {
  const char* text;
  Date want;
};

// White space, including the listed Unicode spaces, may come before each number but not between a
// sign and its digits. An unsigned year takes one to four digits, a signed one more.
TEST(ParseDate, AcceptsTheFormsOfThePattern) {
  const Good cases[] = {
      {"2024-01-07", {2024, 1, 7}},
      {"2024-1-7", {2024, 1, 7}},            // one-digit month and day
      {"2024-10-7", {2024, 10, 7}},
      {" 2024- 1-\t7", {2024, 1, 7}},        // white space before each number
      {"\n\r\v\f2024-01-07", {2024, 1, 7}},
      {"\xc2\xa0" "2024-01-07", {2024, 1, 7}},  // no-break space
      {"\xe3\x80\x80" "2024-01-07", {2024, 1, 7}},  // ideographic space
      {"+2024-01-07", {2024, 1, 7}},
      {"+02024-01-07", {2024, 1, 7}},        // a sign allows more digits
      {"-0001-12-31", {-1, 12, 31}},
      {"-44-03-15", {-44, 3, 15}},
      {"+12345-06-30", {12345, 6, 30}},
      {"24-01-07", {24, 1, 7}},
      {"0-01-01", {0, 1, 1}},
      {"2024-02-29", {2024, 2, 29}},         // leap years
      {"2000-02-29", {2000, 2, 29}},
      {"1600-02-29", {1600, 2, 29}},
      {"-4-02-29", {-4, 2, 29}},
      {"2023-12-31", {2023, 12, 31}},
      {"+999999-12-31", {999999, 12, 31}},
      {"-999999-01-01", {-999999, 1, 1}},
  };
  // A failed parse prints the parser's message beside the text.
  for (const Good& c : cases) {
    Result<Date> d = parse_date(c.text);
    EXPECT_TRUE(d.ok()) << c.text << ": " << d.error();
    EXPECT_EQ(d, c.want) << c.text;
  }
}

struct Bad {
  const char* text;
  const char* message;
};

// These strings must equal the parser's error messages exactly, since each case compares error()
// with one of them.
constexpr const char* kRange = "input is out of range";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kShort = "premature end of input";
constexpr const char* kTrailing = "trailing input";

TEST(ParseDate, RefusesWithTheParsersMessages) {
  // Which message wins depends on the order of checks. A number is range-checked as soon as it is
  // read, and a bad character stops parsing at once. Input that ends early gives kShort, and
  // leftover text is reported before the day is checked against its month. In "2024-012-07", for
  // example, month "01" is read and then '2' stands where a hyphen must be.
  const Bad cases[] = {
      {"2024-13-01", kRange},
      {"2024-00-10", kRange},
      {"2024-01-00", kRange},
      {"2024-01-32", kRange},
      {"2023-02-30", kRange},
      {"2023-02-29", kRange},  // not a leap year
      {"1900-02-29", kRange},  // century, not a leap year
      {"2024-04-31", kRange},
      {"2024-13", kRange},           // the month is checked when it is read
      {"2024-001-07", kRange},       // "00": two digits at most
      {"+1000000-01-01", kRange},
      {"-1000000-12-31", kRange},
      {"+99999999999999999999-01-01", kRange},
      {"2024/01/07", kInvalid},
      {"abcd-01-07", kInvalid},
      {"2024-ab-07", kInvalid},
      {"2024-01-xx", kInvalid},
      {"20245-01-07", kInvalid},     // four digits without a sign
      {"2024 -01-07", kInvalid},     // no white space before a hyphen
      {"2024-012-07", kInvalid},
      {"2024-1x-07", kInvalid},
      {"+-2024-01-07", kInvalid},
      {"+ 2024-01-07", kInvalid},
      {"\xc2\xa1" "2024-01-07", kInvalid},
      {"", kShort},
      {"   ", kShort},
      {"+", kShort},
      {"2024", kShort},
      {"2024-", kShort},
      {"2024-01", kShort},
      {"2024-01-", kShort},
      {"2024-01- ", kShort},
      {"2024-01-07T09", kTrailing},
      {"2024-01-07x", kTrailing},
      {"2024-01-07 ", kTrailing},
      {"2024-01-071", kTrailing},
      {"2024-01-07 09:00", kTrailing},
      {"2023-02-30x", kTrailing},    // the rest is looked at before the day's month
  };
  for (const Bad& c : cases) {
    Result<Date> d = parse_date(c.text);
    EXPECT_FALSE(d.ok()) << c.text;
    EXPECT_EQ(d.error(), c.message) << c.text;
  }
}

TEST(FormatDate, PadsAndSignsTheYear) {
  // Years 0 to 9999 are zero-padded to four digits. Larger years get a leading '+', and negative
  // ones a '-' with the same padding, as in "-0001-01-01".
  const std::pair<Date, const char*> cases[] = {
      {{2024, 1, 7}, "2024-01-07"}, {{5, 3, 1}, "0005-03-01"},       {{0, 12, 31}, "0000-12-31"},
      {{9999, 12, 31}, "9999-12-31"}, {{10000, 1, 1}, "+10000-01-01"}, {{-1, 1, 1}, "-0001-01-01"},
      {{-12345, 6, 9}, "-12345-06-09"},
  };
  for (const auto& [d, text] : cases) {
    EXPECT_EQ(format_date(d), text);
    // Each formatted text must parse back to the same date, so format_date's output stays within
    // the forms parse_date accepts.
    Result<Date> back = parse_date(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error();
    EXPECT_EQ(back, d) << text;
  }
}

TEST(FormatLabel, EnglishWeekdayMonthAndDayWithoutPadding) {
  const std::pair<Date, const char*> cases[] = {
      {{2024, 1, 7}, "Sunday, Jan 7"},     {{2024, 1, 13}, "Saturday, Jan 13"},
      {{2024, 3, 3}, "Sunday, Mar 3"},     {{2024, 2, 29}, "Thursday, Feb 29"},
      {{2023, 12, 31}, "Sunday, Dec 31"},  {{2024, 1, 1}, "Monday, Jan 1"},
      {{2000, 1, 1}, "Saturday, Jan 1"},   {{1970, 1, 1}, "Thursday, Jan 1"},
      {{1969, 12, 31}, "Wednesday, Dec 31"}, {{2024, 5, 15}, "Wednesday, May 15"},
      {{2024, 6, 21}, "Friday, Jun 21"},   {{2024, 7, 2}, "Tuesday, Jul 2"},
      {{2024, 8, 1}, "Thursday, Aug 1"},   {{2024, 9, 30}, "Monday, Sep 30"},
      {{2024, 10, 31}, "Thursday, Oct 31"}, {{2024, 11, 5}, "Tuesday, Nov 5"},
      {{2024, 4, 20}, "Saturday, Apr 20"},
  };
  // The weekday is spelled out, the month is a three-letter abbreviation and the day is not
  // padded.
  for (const auto& [d, text] : cases) EXPECT_EQ(format_label(d), text) << format_date(d);
}

TEST(Calendar, DayNumbersRoundTripAcrossTheRange) {
  EXPECT_EQ(days_from_civil({1970, 1, 1}), 0);
  // 2000-03-01 is 30 years of 365 days plus 7 leap days (10957) after day 0, plus January's 31 and
  // February's 29 days: 11017.
  EXPECT_EQ(days_from_civil({2000, 3, 1}), 11017);
  EXPECT_EQ(days_from_civil({1969, 12, 31}), -1);
  // Every day from 1899 to 2101 follows the one before it.
  Date prev = civil_from_days(days_from_civil({1899, 1, 1}) - 1);
  for (long long n = days_from_civil({1899, 1, 1}); n <= days_from_civil({2101, 12, 31}); ++n) {
    Date d = civil_from_days(n);
    ASSERT_EQ(days_from_civil(d), n);
    // Each day must be the next day of the month, the first of the next month, or January 1 after
    // December 31; any gap or repeat fails.
    bool next_day = d.year == prev.year && d.month == prev.month && d.day == prev.day + 1;
    bool next_month = d.year == prev.year && d.month == prev.month + 1 && d.day == 1;
    bool next_year = d.year == prev.year + 1 && d.month == 1 && d.day == 1 && prev.month == 12 && prev.day == 31;
    ASSERT_TRUE(next_day || next_month || next_year) << format_date(prev) << " -> " << format_date(d);
    // The weekday advances by one, modulo 7, with each day.
    ASSERT_EQ(weekday(d), (weekday(prev) + 1) % 7);
    prev = d;
  }
  // Round trips are checked at both ends of the range and on dates in negative years, including a
  // leap day.
  for (Date d : {Date{-999999, 1, 1}, Date{999999, 12, 31}, Date{-1, 2, 28}, Date{-400, 2, 29}})
    EXPECT_EQ(civil_from_days(days_from_civil(d)), d) << format_date(d);
}

TEST(Calendar, AddDaysAcrossMonthYearAndLeapDay) {
  // 2024 is a leap year, so six days after February 25 is March 2; in 2023 the same step lands on
  // March 3.
  EXPECT_EQ(add_days({2024, 2, 25}, 6), (Date{2024, 3, 2}));
  EXPECT_EQ(add_days({2023, 2, 25}, 6), (Date{2023, 3, 3}));
  EXPECT_EQ(add_days({2023, 12, 31}, 6), (Date{2024, 1, 6}));
  EXPECT_EQ(add_days({2024, 1, 1}, -1), (Date{2023, 12, 31}));
  EXPECT_EQ(add_days({0, 1, 1}, -1), (Date{-1, 12, 31}));
  EXPECT_EQ(weekday({2024, 1, 7}), 0);
  EXPECT_EQ(weekday({2024, 1, 10}), 3);
  EXPECT_EQ(weekday({1, 1, 1}), 1);  // a Monday
  EXPECT_EQ(weekday({0, 1, 1}), 6);  // year 0 is a leap year
  EXPECT_EQ(weekday({-1, 12, 31}), 5);

  // add_days_checked refuses a result outside the range: 999999-12-25 plus 6 is exactly the last
  // day, and starting one day later fails.
  EXPECT_TRUE(add_days_checked({999999, 12, 25}, 6).ok());
  EXPECT_EQ(add_days_checked({999999, 12, 25}, 6), (Date{999999, 12, 31}));
  EXPECT_FALSE(add_days_checked({999999, 12, 26}, 6).ok());
  EXPECT_FALSE(add_days_checked({-999999, 1, 1}, -1).ok());
  EXPECT_FALSE(add_days_checked({2024, 1, 1}, -7LL * 4294967294LL).ok());
}

TEST(ParseWeekStart, GivesTheSixthDayAfterOrTheParsersMessage) {
  // end_text is the start plus six days, written by format_date.
  Result<Week> w = parse_week_start("2024-02-25");
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(w->start, (Date{2024, 2, 25}));
  EXPECT_EQ(w->end_text, "2024-03-02");
  w = parse_week_start("2023-12-31");
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(w->end_text, "2024-01-06");
  w = parse_week_start("2024-1-7");
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(w->end_text, "2024-01-13");
  w = parse_week_start("+999999-12-25");
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(w->end_text, "+999999-12-31");

  // When the sixth day leaves the range, the parser's range message is returned; parse errors such
  // as trailing text come back unchanged.
  EXPECT_FALSE(parse_week_start("+999999-12-26").ok());
  EXPECT_EQ(parse_week_start("+999999-12-26").error(), kRange);
  EXPECT_FALSE(parse_week_start("2024-01-07x").ok());
  EXPECT_EQ(parse_week_start("2024-01-07x").error(), kTrailing);
}

}  // namespace
}  // namespace bm
