/*
 * Checks get_week_view, which answers seven days from weekStart, each holding entries that group
 * that day's logs by their client and preset pair, with rounded hour totals per entry, day and
 * week. The fixture adds clients, presets and logs, then the tests compare either the exact answer
 * text or pieces of the parsed JSON, found through the helpers below. Argument, date and database
 * failures come back as error strings, and the same command is also run through the command-line
 * tool.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/command_fixture.h"

namespace bm {
namespace {

using testing::CommandFixture;

class WeekView : public CommandFixture {
 protected:
  // Splices start into the argument text unescaped, so a start holding a quote or backslash would
  // change the JSON itself.
  std::string week(std::string_view start) {
    return call("get_week_view", "{\"weekStart\":\"" + std::string(start) + "\"}");
  }
  json::Value week_json(std::string_view start) {
    return call_json("get_week_view", "{\"weekStart\":\"" + std::string(start) + "\"}");
  }
  // The entries of day `d` (0..6).
  static json::Span<json::Value> entries(const json::Value& w, size_t d) {
    // Day 0 is weekStart and day 6 is week_end.
    return w.find("days")->items().at(d).find("entries")->items();
  }
  static double total(const json::Value& v) { return v.find("total_hours")->f(); }
  static std::string name(const json::Value& entry) { return std::string(entry.find("client_name")->s()); }
};

TEST_F(WeekView, EmptyWeekIsSevenEmptyDaysWrittenExactly) {
  // Totals are written with a fractional part even at zero, labels give the day of month without
  // padding, and week_end is six days after weekStart.
  EXPECT_EQ(week("2024-01-07"),
            "{\"week_start\":\"2024-01-07\",\"week_end\":\"2024-01-13\",\"days\":["
            "{\"date\":\"2024-01-07\",\"label\":\"Sunday, Jan 7\",\"entries\":[],\"total_hours\":0.0},"
            "{\"date\":\"2024-01-08\",\"label\":\"Monday, Jan 8\",\"entries\":[],\"total_hours\":0.0},"
            "{\"date\":\"2024-01-09\",\"label\":\"Tuesday, Jan 9\",\"entries\":[],\"total_hours\":0.0},"
            "{\"date\":\"2024-01-10\",\"label\":\"Wednesday, Jan 10\",\"entries\":[],\"total_hours\":0.0},"
            "{\"date\":\"2024-01-11\",\"label\":\"Thursday, Jan 11\",\"entries\":[],\"total_hours\":0.0},"
            "{\"date\":\"2024-01-12\",\"label\":\"Friday, Jan 12\",\"entries\":[],\"total_hours\":0.0},"
            "{\"date\":\"2024-01-13\",\"label\":\"Saturday, Jan 13\",\"entries\":[],\"total_hours\":0.0}"
            "],\"total_hours\":0.0}");
}

TEST_F(WeekView, DatesAndLabelsAcrossMonthYearAndLeapDay) {
  struct Case {
    const char* start;
    const char* end;
    std::vector<std::pair<const char*, const char*>> days;
  };
  // The three weeks cross a year end, the 2024 leap day, and the end of February 2023, which has
  // no 29th.
  const Case cases[] = {
      {"2023-12-28", "2024-01-03",
       {{"2023-12-28", "Thursday, Dec 28"}, {"2023-12-29", "Friday, Dec 29"}, {"2023-12-30", "Saturday, Dec 30"},
        {"2023-12-31", "Sunday, Dec 31"}, {"2024-01-01", "Monday, Jan 1"}, {"2024-01-02", "Tuesday, Jan 2"},
        {"2024-01-03", "Wednesday, Jan 3"}}},
      {"2024-02-25", "2024-03-02",
       {{"2024-02-25", "Sunday, Feb 25"}, {"2024-02-26", "Monday, Feb 26"}, {"2024-02-27", "Tuesday, Feb 27"},
        {"2024-02-28", "Wednesday, Feb 28"}, {"2024-02-29", "Thursday, Feb 29"}, {"2024-03-01", "Friday, Mar 1"},
        {"2024-03-02", "Saturday, Mar 2"}}},
      {"2023-02-26", "2023-03-04",
       {{"2023-02-26", "Sunday, Feb 26"}, {"2023-02-27", "Monday, Feb 27"}, {"2023-02-28", "Tuesday, Feb 28"},
        {"2023-03-01", "Wednesday, Mar 1"}, {"2023-03-02", "Thursday, Mar 2"}, {"2023-03-03", "Friday, Mar 3"},
        {"2023-03-04", "Saturday, Mar 4"}}},
  };
  for (const Case& c : cases) {
    json::Value w = week_json(c.start);
    EXPECT_EQ(w.find("week_start")->s(), c.start);
    EXPECT_EQ(w.find("week_end")->s(), c.end);
    const auto& days = w.find("days")->items();
    // ASSERT ends this test before indexing days when fewer than seven came back.
    ASSERT_EQ(days.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(days[i].find("date")->s(), c.days[i].first);
      EXPECT_EQ(days[i].find("label")->s(), c.days[i].second);
    }
  }
}

TEST_F(WeekView, MalformedWeekStartAnswersTheParsersBareMessage) {
  // Date parse failures answer the parser's message alone, without the argument prefix; 2023-02-30
  // is out of range because February 2023 ends on the 28th.
  const std::pair<const char*, const char*> cases[] = {
      {"2024-13-01", "error: input is out of range"},
      {"2023-02-30", "error: input is out of range"},
      {"", "error: premature end of input"},
      {"2024-01", "error: premature end of input"},
      {"2024-01-07x", "error: trailing input"},
      {"2024-01-07T09", "error: trailing input"},
      {"2024/01/07", "error: input contains invalid characters"},
      {"+999999-12-31", "error: input is out of range"},  // the week runs past the last day
  };
  for (const auto& [text, answer] : cases) EXPECT_EQ(week(text), answer) << text;

  // A missing or non-string weekStart fails while decoding arguments, so these messages carry the
  // invalid args prefix.
  EXPECT_EQ(call("get_week_view", "{}"),
            "error: invalid args `weekStart` for command `get_week_view`: command get_week_view missing "
            "required key weekStart");
  EXPECT_EQ(call("get_week_view", "{\"weekStart\":20240107}"),
            "error: invalid args `weekStart` for command `get_week_view`: invalid type: integer `20240107`, "
            "expected a string");
}

TEST_F(WeekView, OneEntryPerClientPresetPairWithLogEntriesAsStored) {
  int64_t acme = add_client("Acme");
  int64_t admin = add_preset("Admin");
  // a1 and a5 share the pair (acme, none) and merge into one entry; a2 has the same client but a
  // preset, so it is its own entry.
  int64_t a1 = add_log(acme, std::nullopt, "2024-01-08", 1.5, "call");
  int64_t a2 = add_log(acme, admin, "2024-01-08", 0.25, "");
  // A log without a client is named by its preset; one with neither is Unknown.
  int64_t a3 = add_log(std::nullopt, admin, "2024-01-08", 2, "filing");
  int64_t a4 = add_log(std::nullopt, std::nullopt, "2024-01-08", 0.5, "misc");
  int64_t a5 = add_log(acme, std::nullopt, "2024-01-08", 1, "mail");

  json::Value w = week_json("2024-01-07");
  // Byte order: "Acme" twice (client alone, client with preset), then "Admin", then "Unknown".
  const auto& e = entries(w, 1);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(name(e[0]), "Acme");
  EXPECT_EQ(name(e[1]), "Acme");
  EXPECT_EQ(name(e[2]), "Admin");
  EXPECT_EQ(name(e[3]), "Unknown");

  std::string text = week("2024-01-07");
  auto id = [](int64_t v) { return std::to_string(v); };
  // Merged entry: 1.5 + 1 = 2.5 hours, notes joined with '; ' in log order, and log_ids and
  // log_entries in the order a1, a5; whole hours are written as 1.0.
  std::string client_only =
      "{\"client_id\":" + id(acme) + ",\"preset_id\":null,\"client_name\":\"Acme\",\"total_hours\":2.5,"
      "\"notes_joined\":\"call; mail\",\"log_ids\":[" + id(a1) + "," + id(a5) + "],\"log_entries\":["
      "{\"id\":" + id(a1) + ",\"client_id\":" + id(acme) + ",\"preset_id\":null,\"date\":\"2024-01-08\","
      "\"hours\":1.5,\"notes\":\"call\"},"
      "{\"id\":" + id(a5) + ",\"client_id\":" + id(acme) + ",\"preset_id\":null,\"date\":\"2024-01-08\","
      "\"hours\":1.0,\"notes\":\"mail\"}],\"date\":\"2024-01-08\"}";
  // notes_joined is empty because a2's only note is empty.
  std::string both =
      "{\"client_id\":" + id(acme) + ",\"preset_id\":" + id(admin) + ",\"client_name\":\"Acme\","
      "\"total_hours\":0.25,\"notes_joined\":\"\",\"log_ids\":[" + id(a2) + "],\"log_entries\":["
      "{\"id\":" + id(a2) + ",\"client_id\":" + id(acme) + ",\"preset_id\":" + id(admin) +
      ",\"date\":\"2024-01-08\",\"hours\":0.25,\"notes\":\"\"}],\"date\":\"2024-01-08\"}";
  std::string preset_only =
      "{\"client_id\":null,\"preset_id\":" + id(admin) + ",\"client_name\":\"Admin\",\"total_hours\":2.0,"
      "\"notes_joined\":\"filing\",\"log_ids\":[" + id(a3) + "],\"log_entries\":["
      "{\"id\":" + id(a3) + ",\"client_id\":null,\"preset_id\":" + id(admin) +
      ",\"date\":\"2024-01-08\",\"hours\":2.0,\"notes\":\"filing\"}],\"date\":\"2024-01-08\"}";
  std::string neither =
      "{\"client_id\":null,\"preset_id\":null,\"client_name\":\"Unknown\",\"total_hours\":0.5,"
      "\"notes_joined\":\"misc\",\"log_ids\":[" + id(a4) + "],\"log_entries\":["
      "{\"id\":" + id(a4) + ",\"client_id\":null,\"preset_id\":null,\"date\":\"2024-01-08\","
      "\"hours\":0.5,\"notes\":\"misc\"}],\"date\":\"2024-01-08\"}";
  // The two "Acme" entries may come in either order.
  std::string day_a = "\"entries\":[" + client_only + "," + both + "," + preset_only + "," + neither +
                      "],\"total_hours\":5.25}";
  std::string day_b = "\"entries\":[" + both + "," + client_only + "," + preset_only + "," + neither +
                      "],\"total_hours\":5.25}";
  // Either order must appear whole, with the day total 2.5 + 0.25 + 2 + 0.5 = 5.25.
  EXPECT_TRUE(text.find(day_a) != std::string::npos || text.find(day_b) != std::string::npos) << text;
  // The answer ends with an empty Saturday followed by the week total, which equals Monday's since
  // no other day has logs.
  EXPECT_TRUE(text.ends_with("\"entries\":[],\"total_hours\":0.0}],\"total_hours\":5.25}")) << text;
}

TEST_F(WeekView, DeletedClientWithoutPresetIsUnknown) {
  int64_t gone = add_client("Gone");
  int64_t admin = add_preset("Admin");
  add_log(gone, std::nullopt, "2024-01-09", 1);
  add_log(gone, admin, "2024-01-09", 2);
  // The logs stay after their client is deleted; they then show no client, so the one with a
  // preset is named Admin and the other Unknown.
  exec("DELETE FROM clients WHERE id=" + std::to_string(gone));

  json::Value w = week_json("2024-01-07");
  const auto& e = entries(w, 2);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(name(e[0]), "Admin");
  // client_id is null in both entries, though both logs were added with the client's id.
  EXPECT_TRUE(e[0].find("client_id")->is_null());
  EXPECT_EQ(e[0].find("preset_id")->u(), static_cast<uint64_t>(admin));
  EXPECT_EQ(name(e[1]), "Unknown");
  EXPECT_TRUE(e[1].find("client_id")->is_null());
  EXPECT_TRUE(e[1].find("preset_id")->is_null());
}

TEST_F(WeekView, NotesJoinedSkipEmptyNotesButLogsKeepThem) {
  int64_t acme = add_client("Acme");
  add_log(acme, std::nullopt, "2024-01-10", 1, "alpha");
  add_log(acme, std::nullopt, "2024-01-10", 1, "");
  add_log(acme, std::nullopt, "2024-01-10", 1, "gamma");
  add_log(acme, std::nullopt, "2024-01-11", 1, "");

  json::Value w = week_json("2024-01-07");
  // Day 3 is Wednesday, 2024-01-10, holding the three logs of one client.
  const auto& wed = entries(w, 3);
  ASSERT_EQ(wed.size(), 1u);
  // The empty note is left out of the join, so no '; ;' appears, while log_entries still keeps it
  // at its place.
  EXPECT_EQ(wed[0].find("notes_joined")->s(), "alpha; gamma");
  EXPECT_EQ(wed[0].find("log_ids")->items().size(), 3u);
  const auto& logs = wed[0].find("log_entries")->items();
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[1].find("notes")->s(), "");
  const auto& thu = entries(w, 4);
  ASSERT_EQ(thu.size(), 1u);
  // Thursday's only note is empty, so the join is the empty string.
  EXPECT_EQ(thu[0].find("notes_joined")->s(), "");
}

TEST_F(WeekView, EntriesOrderedByNameBytes) {
  // Inserted so that neither insertion order nor the statement's order gives the answer.
  const char* names[] = {"beta", "alpha", "Anna", "\xc3\x89mile", "Alpha", "Ann", "zed", "Zed"};
  for (const char* n : names) add_log(add_client(n), std::nullopt, "2024-01-12", 1);
  json::Value w = week_json("2024-01-07");
  const auto& e = entries(w, 5);
  std::vector<std::string> got;
  for (const auto& x : e) got.push_back(name(x));
  // Plain byte order: capitals before lower case, a prefix before its longer word (Ann, Anna), and
  // the two-byte É, whose lead byte 0xC3 is above every ASCII byte, last.
  EXPECT_EQ(got, (std::vector<std::string>{"Alpha", "Ann", "Anna", "Zed", "alpha", "beta", "zed",
                                           "\xc3\x89mile"}));
}

TEST_F(WeekView, EntriesRoundTheirSumsAndTotalsAddTheRoundedEntries) {
  int64_t a = add_client("A");
  int64_t b = add_client("B");
  int64_t c = add_client("C");
  // Sunday: three logs of 0.333 make one entry of 1 hour.
  for (int i = 0; i < 3; ++i) add_log(a, std::nullopt, "2024-01-07", 0.333);
  // Monday: two clients of 0.004 each round to 0, and so does the day.
  add_log(a, std::nullopt, "2024-01-08", 0.004);
  add_log(b, std::nullopt, "2024-01-08", 0.004);
  // Tuesday: the same two logs under one client make 0.01.
  add_log(c, std::nullopt, "2024-01-09", 0.004);
  add_log(c, std::nullopt, "2024-01-09", 0.004);
  // Wednesday: a half rounds away from zero.
  add_log(a, std::nullopt, "2024-01-10", 0.125);
  // Thursday: a negative half too.
  add_log(b, std::nullopt, "2024-01-11", -0.125);

  json::Value w = week_json("2024-01-07");
  const auto& days = w.find("days")->items();
  // Each entry rounds its summed hours to two places: 3 × 0.333 = 0.999 becomes 1.0, while each
  // log keeps its stored 0.333.
  EXPECT_EQ(total(entries(w, 0)[0]), 1.0);
  EXPECT_EQ(entries(w, 0)[0].find("log_entries")->items()[0].find("hours")->f(), 0.333);
  EXPECT_EQ(total(days[0]), 1.0);
  // Day totals add the rounded entries, so Monday is 0 + 0 = 0, not the rounding of 0.008.
  EXPECT_EQ(total(entries(w, 1)[0]), 0.0);
  EXPECT_EQ(total(entries(w, 1)[1]), 0.0);
  EXPECT_EQ(total(days[1]), 0.0);
  // Tuesday sums first, 0.004 + 0.004 = 0.008, then rounds to 0.01.
  EXPECT_EQ(total(entries(w, 2)[0]), 0.01);
  EXPECT_EQ(total(days[2]), 0.01);
  // 0.125 is exact in binary, so this tests a true half: it goes to 0.13, and -0.125 to -0.13.
  EXPECT_EQ(total(entries(w, 3)[0]), 0.13);
  EXPECT_EQ(total(days[3]), 0.13);
  EXPECT_EQ(total(days[4]), -0.13);
  // 1 + 0 + 0.01 + 0.13 - 0.13
  EXPECT_EQ(total(w), 1.01);
}

TEST_F(WeekView, HugeHoursAndTheirOverflowingSumsAreNumbers) {
  constexpr double kMax = std::numeric_limits<double>::max();
  int64_t a = add_client("A");
  int64_t b = add_client("B");
  add_log(a, std::nullopt, "2024-01-07", 1e308);  // one entry, one day
  add_log(a, std::nullopt, "2024-01-08", 1e308);  // two entries whose day passes the largest real
  add_log(b, std::nullopt, "2024-01-08", 1e308);
  add_log(b, std::nullopt, "2024-01-09", 1.5e308);  // one entry of two logs that pass it
  add_log(b, std::nullopt, "2024-01-09", 1.5e308);
  json::Value w = week_json("2024-01-07");
  const auto& days = w.find("days")->items();
  struct Case {
    const char* what;
    const json::Value* figure;
    double want;
  } cases[] = {
      {"entry of one log", entries(w, 0)[0].find("total_hours"), 1e308},
      {"day of one entry", days[0].find("total_hours"), 1e308},
      {"day of two entries", days[1].find("total_hours"), kMax},
      {"entry of two logs", entries(w, 2)[0].find("total_hours"), kMax},
      {"week", w.find("total_hours"), kMax},
  };
  // Sums that overflow a double are answered as the largest finite double, still of kind Float,
  // while a single 1e308 stays as is after rounding.
  for (const Case& c : cases) {
    // find yields a null pointer when the key is absent, checked before use.
    ASSERT_NE(c.figure, nullptr) << c.what;
    ASSERT_EQ(c.figure->kind(), json::Kind::Float) << c.what;  // not null
    EXPECT_EQ(c.figure->f(), c.want) << c.what;
  }
}

TEST_F(WeekView, WeekTotalSumsDaysOfRoundedEntriesNotRawHours) {
  int64_t a = add_client("A");
  int64_t b = add_client("B");
  for (int d = 7; d <= 13; ++d) {
    // Pads days below 10 with a zero, giving 2024-01-07 through 2024-01-13.
    std::string date = "2024-01-" + std::string(d < 10 ? "0" : "") + std::to_string(d);
    add_log(a, std::nullopt, date, 0.004);
    add_log(b, std::nullopt, date, 0.004);
  }
  // 14 logs of 0.004 are 0.056 hours, but every entry rounds to 0.
  EXPECT_EQ(total(week_json("2024-01-07")), 0.0);
}

TEST_F(WeekView, OnlyLogsWhoseDateIsOneOfTheSevenDaysCount) {
  int64_t a = add_client("A");
  add_log(a, std::nullopt, "2024-01-06", 1);        // the day before
  add_log(a, std::nullopt, "2024-01-07", 2);        // first day
  add_log(a, std::nullopt, "2024-01-07 09:00", 4);  // inside the text range, but no day's text
  add_log(a, std::nullopt, "2024-01-13", 8);        // seventh day
  add_log(a, std::nullopt, "2024-01-14", 16);       // the day after

  json::Value w = week_json("2024-01-07");
  // Only the logs of 2 and 8 hours count, so the week is 10.
  EXPECT_EQ(total(w), 10.0);
  ASSERT_EQ(entries(w, 0).size(), 1u);
  EXPECT_EQ(total(entries(w, 0)[0]), 2.0);
  EXPECT_EQ(total(entries(w, 6)[0]), 8.0);

  // The argument's own text bounds the range: "2024-1-7" sorts after every day of the week.
  json::Value unpadded = week_json("2024-1-7");
  // weekStart is echoed exactly as given, while week_end and the day dates are written
  // zero-padded, so the unpadded text still parses as 7 January.
  EXPECT_EQ(unpadded.find("week_start")->s(), "2024-1-7");
  EXPECT_EQ(unpadded.find("week_end")->s(), "2024-01-13");
  EXPECT_EQ(unpadded.find("days")->items()[0].find("date")->s(), "2024-01-07");
  EXPECT_EQ(total(unpadded), 0.0);
  for (size_t d = 0; d < 7; ++d) EXPECT_TRUE(entries(unpadded, d).empty());
}

TEST_F(WeekView, ThroughTheCli) {
  add_log(add_client("Acme"), std::nullopt, "2024-01-08", 1.5, "call");
  // The tool prints the bare message and exits with 1 on a failing command; err is shown only when
  // a check fails.
  testing::CliResult bad = testing::run_cli({"invoke", "get_week_view", "{\"weekStart\":\"2024-13-01\"}"});
  EXPECT_EQ(bad.status, 1) << bad.err;
  EXPECT_EQ(bad.out, "input is out of range\n");
  testing::CliResult good = testing::run_cli({"invoke", "get_week_view", "{\"weekStart\":\"2024-01-07\"}"});
  EXPECT_EQ(good.status, 0) << good.err;
  // On success it prints the same text the command answers, plus a newline.
  EXPECT_EQ(good.out, week("2024-01-07") + "\n");
}

TEST_F(WeekView, DatabaseFailuresAnswerTheirText) {
  int64_t a = add_client("A");
  add_log(a, std::nullopt, "2024-01-07", 1);
  // Storing text in hours makes reading the day's logs fail; index 4 is the position of hours
  // among the selected columns.
  exec("UPDATE logs SET hours='many'");
  EXPECT_EQ(week("2024-01-07"), "error: Invalid column type Text at index: 4, name: hours");
  // The lock was released: the next statement runs.
  exec("DROP TABLE email_log_items; DROP TABLE logs");
  // With logs gone, the command's failure is SQLite's own message.
  EXPECT_EQ(week("2024-01-07"), "error: no such table: logs");
}

}  // namespace
}  // namespace bm
