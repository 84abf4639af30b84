/*
 * Tests three report commands through the command fixture: a client's progress in a week, weekly
 * totals going back from today, and the week's hours by label. The fixture adds clients, presets
 * and logs, and calls commands with JSON argument text. Answers are compared either as exact text
 * or, after parsing with call_json, figure by figure with lookups by client name. The tests pin
 * week bounds, rounding, ordering, sums that pass the largest double and are written as it, and
 * failures answered as error text rather than zero hours. One test recomputes weekly totals with
 * one statement per week and requires identical answers.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dates/date.h"
#include "rounding.h"
#include "support/command_fixture.h"

namespace bm {
namespace {

using testing::CommandFixture;

// Stored as both a target and hours, to test an infinite value.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The start text is spliced in without escaping; the tests pass only plain date-like texts.
std::string week_arg(std::string_view start) { return "{\"weekStart\":\"" + std::string(start) + "\"}"; }

// ---- get_client_progress ----

class ClientProgress : public CommandFixture {
 protected:
  json::Value progress(std::string_view start) { return call_json("get_client_progress", week_arg(start)); }
  // The progress record of the client named `name`, or null.
  static const json::Value* of(const json::Value& list, std::string_view name) {
    for (const auto& p : list.items())
      if (p.find("client")->find("name")->s() == name) return &p;
    return nullptr;
  }
  // The names in answer order, for checking the sort.
  static std::vector<std::string> names(const json::Value& list) {
    std::vector<std::string> out;
    for (const auto& p : list.items()) out.emplace_back(p.find("client")->find("name")->s());
    return out;
  }
};

TEST_F(ClientProgress, WritesTheClientAndItsFiguresExactly) {
  int64_t id = add_client("Acme", 40);
  // The week of 2024-01-07 runs to 2024-01-13: 4+6 = 10 of a 40-hour target gives 25.0. Unset
  // client fields are written as null.
  add_log(id, std::nullopt, "2024-01-07", 4);
  add_log(id, std::nullopt, "2024-01-13", 6);  // the seventh day counts
  add_log(id, std::nullopt, "2024-01-14", 9);  // the day after does not
  add_log(id, std::nullopt, "2024-01-06", 9);
  EXPECT_EQ(call("get_client_progress", week_arg("2024-01-07")),
            "[{\"client\":{\"id\":" + std::to_string(id) +
                ",\"name\":\"Acme\",\"nicknames\":[],\"weekly_target\":40.0,\"sf_url\":null,"
                "\"domain_match\":null,\"color\":null},\"logged_hours\":10.0,\"target_hours\":40.0,"
                "\"percentage\":25.0}]");
}

TEST_F(ClientProgress, PercentagesOfTheTarget) {
  struct Case {
    const char* name;
    double target;
    double hours;  // 0: no log at all
    double logged;
    double percentage;
  };
  // The percentage is rounded to one place: 1/3*100 = 33.33 gives 33.3. Logged hours are rounded
  // to two: 0.125 gives 0.13 and a percentage of 1.6. A target of zero or less gives 0 rather than
  // a division.
  const Case cases[] = {
      {"c01 quarter", 40, 10, 10, 25},     {"c02 third", 3, 1, 1, 33.3},
      {"c03 two thirds", 3, 2, 2, 66.7},   {"c04 over", 40, 50, 50, 125},
      {"c05 zero target", 0, 7.5, 7.5, 0}, {"c06 negative target", -5, 2, 2, 0},
      {"c07 no logs", 10, 0, 0, 0},        {"c08 rounding", 8, 0.125, 0.13, 1.6},
  };
  for (const Case& c : cases) {
    int64_t id = add_client(c.name, c.target);
    // A zero in the table means no log, so "c07 no logs" tests a client with nothing in the week.
    if (c.hours != 0) add_log(id, std::nullopt, "2024-01-09", c.hours);
  }
  json::Value list = progress("2024-01-07");
  ASSERT_EQ(list.items().size(), std::size(cases));
  for (const Case& c : cases) {
    const json::Value* found = of(list, c.name);
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found->find("logged_hours")->f(), c.logged) << c.name;
    EXPECT_EQ(found->find("target_hours")->f(), c.target) << c.name;
    EXPECT_EQ(found->find("percentage")->f(), c.percentage) << c.name;
  }
}

// zeta is at 200%; Beta and Gamma tie at 50% and keep name order. Alpha (0 of 10) and Delta
// (target 0) tie at 0 and also keep name order.
TEST_F(ClientProgress, HighestFirstAndTiesKeepNameOrder) {
  int64_t beta = add_client("Beta", 10);
  add_client("Alpha", 10);
  int64_t gamma = add_client("Gamma", 10);
  add_client("Delta", 0);
  int64_t top = add_client("zeta", 10);
  add_log(beta, std::nullopt, "2024-01-08", 5);
  add_log(gamma, std::nullopt, "2024-01-08", 5);
  add_log(top, std::nullopt, "2024-01-08", 20);
  EXPECT_EQ(names(progress("2024-01-07")), (std::vector<std::string>{"zeta", "Beta", "Gamma", "Alpha", "Delta"}));
}

// A figure is a finite number, never null.
void expect_figure(const json::Value* v, double want, const std::string& what) {
  ASSERT_NE(v, nullptr) << what;
  ASSERT_EQ(v->kind(), json::Kind::Float) << what;
  EXPECT_EQ(v->f(), want) << what;
}

constexpr double kMax = std::numeric_limits<double>::max();

TEST_F(ClientProgress, FiguresOfHoursAsLargeAsARealGoesAreNumbers) {
  struct Case {
    const char* name;
    double target;
    std::vector<double> hours;
    double logged;
    double percentage;
  };
  // 1e308/40*100 = 2.5e308 passes the largest double and is written as it. 1/1e-307*100 = 1e309
  // likewise. The overflowing negative sum is written as the most negative double, and an infinite
  // log sum is written as the largest double.
  const Case cases[] = {
      {"one huge log", 40, {1e308}, 1e308, kMax},            // the percentage passes the largest real
      {"two that overflow", 40, {1.5e308, 1.5e308}, kMax, kMax},
      {"tiny target", 1e-307, {1}, 1, kMax},
      {"negative huge", 40, {-1e308, -1e308}, -kMax, -kMax},
      {"stored infinity", kInf, {kInf}, kMax, 0},           // inf / inf means nothing: 0
  };
  for (const Case& c : cases) {
    int64_t id = add_client(c.name, c.target);
    for (double h : c.hours) add_log(id, std::nullopt, "2024-01-08", h);
  }
  json::Value list = progress("2024-01-07");
  ASSERT_EQ(list.items().size(), std::size(cases));
  for (const Case& c : cases) {
    const json::Value* found = of(list, c.name);
    ASSERT_NE(found, nullptr) << c.name;
    expect_figure(found->find("logged_hours"), c.logged, c.name);
    expect_figure(found->find("percentage"), c.percentage, c.name);
  }
}

TEST_F(ClientProgress, NoClientsIsAnEmptyList) {
  EXPECT_EQ(call("get_client_progress", week_arg("2024-01-07")), "[]");
}

TEST_F(ClientProgress, FailuresAnswerTextNotZeroHours) {
  add_client("Acme", 40);
  // A month of 13 and text after the date are each refused with the date parser's own message.
  EXPECT_EQ(call("get_client_progress", week_arg("2024-13-01")), "error: input is out of range");
  EXPECT_EQ(call("get_client_progress", week_arg("2024-01-07T09")), "error: trailing input");
  // A failing sum is the database's error, never a week of 0 hours.
  exec("DROP TABLE email_log_items; DROP TABLE logs");
  EXPECT_EQ(call("get_client_progress", week_arg("2024-01-07")), "error: no such table: logs");
  // Without the clients table the error names that table instead.
  exec("DROP TABLE clients");
  EXPECT_EQ(call("get_client_progress", week_arg("2024-01-07")), "error: no such table: clients");
}

// ---- get_weekly_totals ----

class WeeklyTotals : public CommandFixture {
 protected:
  // weeksBack is sent as a JSON integer.
  std::string totals(int weeks) { return call("get_weekly_totals", "{\"weeksBack\":" + std::to_string(weeks) + "}"); }
  // hours is the exact text the answer must contain, such as "0.0" for an empty week.
  static std::string week(const char* start, const char* hours) {
    return std::string("{\"week_start\":\"") + start + "\",\"total_hours\":" + hours + "}";
  }
};

// Today, Wednesday 2024-01-10, is in the week of Monday 2024-01-08, and four weeks back start at
// 2023-12-18, oldest first. That first week holds 1 + 0.125 = 1.125, written 1.13. A week with no
// logs gives 0.0.
TEST_F(WeeklyTotals, MondayWeeksBackFromAWednesday) {
  add_log(std::nullopt, std::nullopt, "2023-12-17", 100);  // the Sunday before the first week
  add_log(std::nullopt, std::nullopt, "2023-12-18", 1);
  add_log(std::nullopt, std::nullopt, "2023-12-24", 0.125);
  add_log(std::nullopt, std::nullopt, "2024-01-01", 2);
  add_log(std::nullopt, std::nullopt, "2024-01-14", 3);  // the Sunday that ends the current week
  add_log(std::nullopt, std::nullopt, "2024-01-15", 100);
  set_now("2024-01-10T12:00:00");
  EXPECT_EQ(totals(4), "[" + week("2023-12-18", "1.13") + "," + week("2023-12-25", "0.0") + "," +
                           week("2024-01-01", "2.0") + "," + week("2024-01-08", "3.0") + "]");
}

// The week of 2024-01-08 sums 2e308, which passes the largest double and is written as it.
TEST_F(WeeklyTotals, HugeHoursAndTheirOverflowingSumAreNumbers) {
  add_log(std::nullopt, std::nullopt, "2024-01-01", 1e308);
  add_log(std::nullopt, std::nullopt, "2024-01-08", 1e308);
  add_log(std::nullopt, std::nullopt, "2024-01-09", 1e308);
  set_now("2024-01-10T12:00:00");
  json::Value list = call_json("get_weekly_totals", R"({"weeksBack":2})");
  ASSERT_EQ(list.items().size(), 2u);
  expect_figure(list.items()[0].find("total_hours"), 1e308, "one log");
  expect_figure(list.items()[1].find("total_hours"), kMax, "a sum past the largest real");
}

// Weeks run Monday to Sunday, so 2024-01-14 still belongs to the week of 2024-01-08.
TEST_F(WeeklyTotals, TodayOnASundayOrAMonday) {
  add_log(std::nullopt, std::nullopt, "2024-01-08", 1);
  add_log(std::nullopt, std::nullopt, "2024-01-14", 2);
  add_log(std::nullopt, std::nullopt, "2024-01-15", 4);
  set_now("2024-01-14T23:59:59");  // Sunday: its week began on the Monday before
  EXPECT_EQ(totals(2), "[" + week("2024-01-01", "0.0") + "," + week("2024-01-08", "3.0") + "]");
  set_now("2024-01-15T00:00:00");  // Monday: a new week
  EXPECT_EQ(totals(2), "[" + week("2024-01-08", "3.0") + "," + week("2024-01-15", "4.0") + "]");
  EXPECT_EQ(totals(1), "[" + week("2024-01-15", "4.0") + "]");
  // Zero weeks back answers an empty list, not the current week.
  EXPECT_EQ(totals(0), "[]");
}

TEST_F(WeeklyTotals, TodayIsTheLocalDate) {
  const char* old = getenv("TZ");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  // tzset makes the C library read the changed TZ, both here and after restoring it.
  setenv("TZ", "JST-9", 1);  // nine hours east: a Monday half past midnight is still Sunday in UTC
  tzset();
  set_now("2024-01-15T00:30:00");
  // The answer is kept and checked only after TZ is restored, so the zone never leaks into later
  // tests.
  std::string answer = totals(1);
  if (saved)
    setenv("TZ", saved->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  // The local Monday gives a week of 2024-01-15 with no hours. A week picked from the UTC date
  // would have begun on 2024-01-08.
  EXPECT_EQ(answer, "[" + week("2024-01-15", "0.0") + "]");
}

// The same rule through the runner's invoke mode, whose answer ends in a newline.
TEST_F(WeeklyTotals, ThroughTheCliWithAFixedNow) {
  add_log(std::nullopt, std::nullopt, "2024-01-14", 2);
  add_log(std::nullopt, std::nullopt, "2024-01-15", 4);
  const std::vector<std::string> args = {"invoke", "get_weekly_totals", "{\"weeksBack\":2}"};
  testing::CliResult sunday = testing::run_cli(args, {}, {{"BILLOWMERE_FAKE_NOW", "2024-01-14T12:00:00"}});
  EXPECT_EQ(sunday.status, 0) << sunday.err;
  EXPECT_EQ(sunday.out, "[" + week("2024-01-01", "0.0") + "," + week("2024-01-08", "2.0") + "]\n");
  testing::CliResult monday = testing::run_cli(args, {}, {{"BILLOWMERE_FAKE_NOW", "2024-01-15T08:00:00"}});
  EXPECT_EQ(monday.status, 0) << monday.err;
  EXPECT_EQ(monday.out, "[" + week("2024-01-08", "2.0") + "," + week("2024-01-15", "4.0") + "]\n");
}

TEST_F(WeeklyTotals, ArgumentsAndFailures) {
  set_now("2024-01-10T12:00:00");
  // weeksBack must be a u32: a negative number, any fraction, even 4.0, and a numeric string are
  // each refused by the frame.
  const std::pair<const char*, const char*> refused[] = {
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"2.5", "invalid type: floating point `2.5`, expected u32"},
      {"4.0", "invalid type: floating point `4.0`, expected u32"},
      {"\"4\"", "invalid type: string \"4\", expected u32"},
  };
  for (const auto& [arg, message] : refused)
    EXPECT_EQ(call("get_weekly_totals", std::string("{\"weeksBack\":") + arg + "}"),
              std::string("error: invalid args `weeksBack` for command `get_weekly_totals`: ") + message);
  // Weeks before the first representable day are refused before any statement runs.
  EXPECT_EQ(call("get_weekly_totals", "{\"weeksBack\":4294967295}"), "error: input is out of range");
  // A failing sum is the database's error, never a week of 0 hours.
  exec("DROP TABLE email_log_items; DROP TABLE logs");
  EXPECT_EQ(totals(4), "error: no such table: logs");
}

// The oldest week may begin on 0001-01-01 (a Monday), no earlier; the bound
// is checked before any statement runs.
TEST_F(WeeklyTotals, OldestWeekBeginsNoEarlierThanYearOne) {
  set_now("2024-01-10T12:00:00");  // its week began on Monday 2024-01-08
  // Both ends are Mondays, so the day difference divides by 7. The +1 counts the current week,
  // making this the largest weeksBack that stays in range.
  const long long bound = (days_from_civil({2024, 1, 8}) - days_from_civil({1, 1, 1})) / 7 + 1;
  // 0001-01-07 is the Sunday of the first week and 0001-01-08 opens the second.
  add_log(std::nullopt, std::nullopt, "0001-01-07", 2.5);
  add_log(std::nullopt, std::nullopt, "0001-01-08", 1);
  json::Value all = call_json("get_weekly_totals", "{\"weeksBack\":" + std::to_string(bound) + "}");
  ASSERT_EQ(all.items().size(), static_cast<size_t>(bound));
  EXPECT_EQ(all.items().front().find("week_start")->s(), "0001-01-01");
  EXPECT_EQ(all.items().front().find("total_hours")->f(), 2.5);
  EXPECT_EQ(all.items()[1].find("week_start")->s(), "0001-01-08");
  EXPECT_EQ(all.items().back().find("week_start")->s(), "2024-01-08");

  const std::string past = "{\"weeksBack\":" + std::to_string(bound + 1) + "}";
  EXPECT_EQ(call("get_weekly_totals", past), "error: input is out of range");
  // Out-of-range still answers the same after the tables are gone, so the bound is checked before
  // any statement.
  exec("DROP TABLE email_log_items; DROP TABLE logs");  // no statement could run now
  EXPECT_EQ(call("get_weekly_totals", past), "error: input is out of range");
}

// The weeks as they were first computed: one range-sum statement per week.
std::string totals_week_by_week(Database& db, Date monday, long long weeks) {
  std::string out = "[";
  auto conn = db.lock();
  Result<sql::Stmt> prepared = sql::Stmt::prepare(conn, "SELECT COALESCE(SUM(hours),0) FROM logs WHERE date>=?1 AND date<=?2");
  if (!prepared) return "error: " + prepared.error();
  sql::Stmt& st = *prepared;
  // Counting i down makes the oldest week come first, as in the command's answer.
  for (long long i = weeks - 1; i >= 0; --i) {
    Date start = add_days(monday, -7 * i);
    std::string start_text = format_date(start);
    std::string end_text = format_date(add_days(start, 6));
    // The statement is reset before rebinding so it can run again for the next week.
    st.reset();
    st.bind(1, std::string_view(start_text)).bind(2, std::string_view(end_text));
    if (Result<bool> row = st.step(); !row || !*row) return "error: " + row.error();
    if (out.size() > 1) out += ',';
    out += "{\"week_start\":";
    json::write_string(out, start_text);
    out += ",\"total_hours\":";
    // Rounded to two places and written exactly as the command writes its figures.
    json::write_f64(out, round2(st.col_f64(0)));
    out += '}';
  }
  return out + "]";
}

TEST_F(WeeklyTotals, AnswersEqualThoseOfOneStatementPerWeek) {
  set_now("2024-10-02T12:00:00");  // Wednesday; its week began on 2024-09-30
  // Sums that depend on the order the rows are added in. The date index
  // yields them by day, then as inserted: 0 for the week of 2024-09-02 (1 if
  // added as inserted), 1 for the week of 2024-08-26 (0 if added by hours).
  add_log(std::nullopt, std::nullopt, "2024-09-03", -1e16);
  add_log(std::nullopt, std::nullopt, "2024-09-02", 1e16);
  add_log(std::nullopt, std::nullopt, "2024-09-02", 1);
  add_log(std::nullopt, std::nullopt, "2024-08-26", 1e16);
  add_log(std::nullopt, std::nullopt, "2024-08-26", -1e16);
  add_log(std::nullopt, std::nullopt, "2024-08-26", 1);
  // Thirty 0.1s in one week, whose floating-point sum depends on the order the rows are added in.
  for (int i = 0; i < 30; ++i) add_log(std::nullopt, std::nullopt, "2024-07-0" + std::to_string(1 + i % 7), 0.1);
  // Texts that are no plain date fall where text comparison puts them.
  add_log(std::nullopt, std::nullopt, "2024-09-29 10:00", 50);  // after one week's end, before the next start
  add_log(std::nullopt, std::nullopt, "2024-09-30x", 0.25);      // in the week of 2024-09-30
  add_log(std::nullopt, std::nullopt, "2024-1-9", 0.5);          // between "2024-09-30" and "2024-10-06"
  add_log(std::nullopt, std::nullopt, "2024-10-0", 4);           // and so is this one
  // The empty text sorts before every date and falls in no week asked for.
  add_log(std::nullopt, std::nullopt, "", 8);
  add_log(std::nullopt, std::nullopt, "0999-12-31", 16);
  add_log(std::nullopt, std::nullopt, "2024-10-06", 0.125);      // the current week's Sunday
  add_log(std::nullopt, std::nullopt, "2024-10-07", 32);         // the week after it
  exec("INSERT INTO logs (date, hours) VALUES (X'323032342D30392D3031', 64)");  // a blob is no text
  // Hours stored as text; both computations see them the same way, so their sums must agree.
  exec("INSERT INTO logs (date, hours) VALUES ('2024-09-16', 'abc'), ('2024-09-17', '2.5')");
  // The fixed seed makes the random logs, and with them the expected sums, the same on every run.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    Date d = add_days({2015, 1, 1}, static_cast<long long>(rng() % 3400));  // to April 2024
    add_log(std::nullopt, std::nullopt, format_date(d), (rng() % 1000) / 7.0);
  }

  json::Value six = call_json("get_weekly_totals", "{\"weeksBack\":6}");
  ASSERT_EQ(six.items().size(), 6u);
  EXPECT_EQ(six.items()[0].find("week_start")->s(), "2024-08-26");
  EXPECT_EQ(six.items()[0].find("total_hours")->f(), 1.0);
  EXPECT_EQ(six.items()[1].find("total_hours")->f(), 0.0);
  // The sum is 4.875, written 4.88. The "2024-09-29 10:00" log falls in neither week and adds
  // nothing.
  EXPECT_EQ(six.items()[5].find("total_hours")->f(), 4.88);  // 0.25 + 0.5 + 4 + 0.125
  const Date monday{2024, 9, 30};
  for (long long weeks : {0LL, 1LL, 2LL, 3LL, 4LL, 5LL, 6LL, 7LL, 13LL, 52LL, 53LL, 520LL, 1105LL, 5000LL}) {
    // The reference runs on the same database, from the same Monday the command derives from
    // today.
    std::string expected = totals_week_by_week(db_, monday, weeks);
    EXPECT_EQ(totals(static_cast<int>(weeks)), expected) << "weeksBack " << weeks;
  }
}

// ---- get_hours_distribution ----

class Distribution : public CommandFixture {
 protected:
  std::string slices(std::string_view start) { return call("get_hours_distribution", week_arg(start)); }
};

TEST_F(Distribution, GroupsByLabelHighestFirst) {
  int64_t acme = add_client("Acme");
  int64_t acme_preset = add_preset("Acme");
  int64_t admin = add_preset("Admin");
  int64_t other_client = add_client("Other");
  int64_t gone = add_client("Gone");
  add_log(acme, std::nullopt, "2024-01-07", 1);
  add_log(std::nullopt, acme_preset, "2024-01-08", 2);       // same label as the client
  add_log(acme, admin, "2024-01-13", 0.125);                 // counts under the client, on the seventh day
  add_log(std::nullopt, admin, "2024-01-09", 2);
  add_log(std::nullopt, std::nullopt, "2024-01-10", 0.5);    // neither: "Other"
  add_log(other_client, std::nullopt, "2024-01-10", 0.25);   // a client named "Other" shares it
  add_log(gone, std::nullopt, "2024-01-11", 0.5);            // deleted below: "Other" too
  add_log(acme, std::nullopt, "2024-01-14", 50);             // the day after
  exec("DELETE FROM clients WHERE id=" + std::to_string(gone));
  // Colors follow answer position in the palette used in the next tests.
  EXPECT_EQ(slices("2024-01-07"),
            "[{\"name\":\"Acme\",\"hours\":3.13,\"color\":\"#2dd4bf\"},"
            "{\"name\":\"Admin\",\"hours\":2.0,\"color\":\"#6366f1\"},"
            "{\"name\":\"Other\",\"hours\":1.25,\"color\":\"#f59e0b\"}]");
}

TEST_F(Distribution, HugeHoursAndTheirOverflowingSumAreNumbers) {
  int64_t one = add_client("One");
  int64_t two = add_client("Two");
  add_log(one, std::nullopt, "2024-01-08", 1e308);
  add_log(two, std::nullopt, "2024-01-08", 1e308);
  add_log(two, std::nullopt, "2024-01-09", 1e308);
  json::Value list = call_json("get_hours_distribution", week_arg("2024-01-07"));
  ASSERT_EQ(list.items().size(), 2u);
  // Two sums 2e308, which passes the largest double and is written as it; that figure still sorts
  // first.
  EXPECT_EQ(list.items()[0].find("name")->s(), "Two");
  expect_figure(list.items()[0].find("hours"), kMax, "a sum past the largest real");
  expect_figure(list.items()[1].find("hours"), 1e308, "one log");
}

TEST_F(Distribution, PaletteRepeatsAfterEightSlices) {
  const char* palette[8] = {"#2dd4bf", "#6366f1", "#f59e0b", "#ec4899", "#10b981", "#f97316", "#8b5cf6", "#06b6d4"};
  // Ten labels with distinct totals: 10 hours for the first, 9 for the second...
  for (int i = 0; i < 10; ++i) {
    int64_t id = add_client("client " + std::to_string(i));
    add_log(id, std::nullopt, "2024-01-08", 10 - i);
  }
  json::Value list = call_json("get_hours_distribution", week_arg("2024-01-07"));
  ASSERT_EQ(list.items().size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(list.items()[i].find("name")->s(), "client " + std::to_string(i));
    EXPECT_EQ(list.items()[i].find("hours")->f(), 10.0 - i);
    // The color index is the position modulo 8, so positions 8 and 9 reuse the first two colors.
    EXPECT_EQ(list.items()[i].find("color")->s(), palette[i % 8]) << i;
  }
  EXPECT_EQ(list.items()[8].find("color")->s(), "#2dd4bf");
  EXPECT_EQ(list.items()[9].find("color")->s(), "#6366f1");
}

TEST_F(Distribution, EmptyWeekBadWeekStartAndFailures) {
  EXPECT_EQ(slices("2024-01-07"), "[]");
  // Each malformed start text gets its own parser message; a null start is refused by the frame
  // before parsing.
  EXPECT_EQ(slices("2024-13-01"), "error: input is out of range");
  EXPECT_EQ(slices("2024/01/07"), "error: input contains invalid characters");
  EXPECT_EQ(slices(""), "error: premature end of input");
  EXPECT_EQ(call("get_hours_distribution", "{\"weekStart\":null}"),
            "error: invalid args `weekStart` for command `get_hours_distribution`: invalid type: null, expected "
            "a string");
  exec("DROP TABLE email_log_items; DROP TABLE logs");
  EXPECT_EQ(slices("2024-01-07"), "error: no such table: logs");
}

}  // namespace
}  // namespace bm
