/*
 * Tests for the calendar feature: rounding of meeting minutes to quarter hours, the script sent to
 * a fake PowerShell, how its printed output is read into suggestions, and the log and dismiss
 * commands that hide a suggestion. The CalendarCommands fixture builds on CommandFixture for a
 * database, `call` and `exec`. It adds two clients whose domains the matching can use. It holds a
 * FakePowerShell that is first loaded with output through print, print_file or play, and that
 * records every script it is handed. The count helper reads one integer back from the database, so
 * each command's effect can be checked in the tables.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "outlook/calendar.h"
#include "outlook/powershell.h"
#include "support/command_fixture.h"
#include "support/fake_powershell.h"
#include "support/sql_text.h"

namespace bm {
namespace {

using namespace std::chrono_literals;
using testing::FakePowerShell;
using testing::ps_fixture;
using testing::read_file;

// Each minute count is rounded up to the next multiple of 15 and then divided by 60. For example,
// 50 minutes is 3.33 quarters, which rounds up to 4 quarters, or 1.0 hour. 14.5 minutes rounds up
// to 0.25, and -1 minute becomes 0, not -0.25.
TEST(QuarterHours, RoundsUpToWholeQuarters) {
  struct Case {
    double minutes, hours;
  } cases[] = {{30, 0.5}, {45, 0.75}, {50, 1.0}, {1, 0.25}, {61, 1.25}, {0, 0}, {15, 0.25}, {14.5, 0.25},
               {-1, 0}, {-15, -0.25}, {20, 0.5}, {600, 10}};
  // The minute count is streamed after the check so that a failing case names its input.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(quarter_hours(c.minutes), c.hours) << c.minutes;
  // Beyond the 64-bit range the quarters stop at its ends.
  EXPECT_DOUBLE_EQ(quarter_hours(1e300), std::round(9223372036854775807.0 * 15.0 / 60.0 * 100.0) / 100.0);
  // The lowest 64-bit value times 0.25, rounded to two decimals, is the floor for huge negative
  // inputs.
  EXPECT_DOUBLE_EQ(quarter_hours(-1e300), std::round(-9223372036854775808.0 * 15.0 / 60.0 * 100.0) / 100.0);
}

class CalendarCommands : public testing::CommandFixture {
 protected:
  // Both clients get a domain_match, so a suggestion can be matched through an attendee's address
  // as well as through its subject.
  void SetUp() override {
    CommandFixture::SetUp();
    acme_ = add_client("Acme");
    globex_ = add_client("Globex");
    exec("UPDATE clients SET domain_match = 'acme.com' WHERE name = 'Acme'");
    exec("UPDATE clients SET domain_match = 'globex.org' WHERE name = 'Globex'");
  }
  // The helper steps exactly once and reads column 0, so the query must give one row. A query with
  // no row fails the expectation and still returns whatever col_i64 yields.
  int64_t count(const std::string& sql_text) {
    auto conn = db_.lock();
    sql::Stmt s = testing::prepare_ok(conn, sql_text);
    EXPECT_TRUE(s.step().value_or(false)) << sql_text;
    return s.col_i64(0);
  }
  FakePowerShell ps_;
  int64_t acme_ = 0, globex_ = 0;
};

// The fake prints "[]", so both calls answer an empty list and only the recorded scripts are
// compared.
TEST_F(CalendarCommands, ScriptByteForByteWithTheRewrittenDate) {
  ps_.print("[]");
  EXPECT_EQ(call("get_outlook_suggestions", R"({"date":"2024-01-07"})"), "[]");
  // A date written without leading zeros reaches the script zero-padded.
  EXPECT_EQ(call("get_outlook_suggestions", R"({"date":"2024-1-7"})"), "[]");
  auto calls = ps_.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The script must equal the fixture file byte for byte, so any change to the script text needs
  // the fixture changed with it.
  EXPECT_EQ(calls[0].script, read_file(ps_fixture("calendar_week.ps1")));
  EXPECT_EQ(calls[1].script, calls[0].script);
}

TEST_F(CalendarCommands, OutputPastTheCapIsAFailedRunAndAnEmptyList) {
  // The fake is told to print the JSON file and then `blanks` spaces, so the output size is the
  // file's size plus blanks.
  auto play = [&](std::size_t blanks) {
    std::string action = "{\"stdout_file\":";
    json::write_string(action, ps_fixture("calendar_single.json").string());
    action += ",\"fill\":{\"byte\":\" \",\"count\":" + std::to_string(blanks) + "}}";
    ps_.play(action);
  };
  const std::size_t json_size = read_file(ps_fixture("calendar_single.json")).size();
  // Here blanks is the cap minus the JSON's size, so the output is exactly kMaxPowerShellOutput
  // bytes and is still read.
  play(kMaxPowerShellOutput - json_size);  // exactly the cap: read as usual
  json::Value one = call_json("get_outlook_suggestions", R"({"date":"2024-01-07"})");
  ASSERT_EQ(one.items().size(), 1u);
  EXPECT_EQ(one.items()[0].find("subject")->s(), "Solo");
  // One byte more than the cap: the run counts as failed and the answer is an empty list, not an
  // error.
  play(kMaxPowerShellOutput - json_size + 1);
  EXPECT_EQ(call("get_outlook_suggestions", R"({"date":"2024-01-07"})"), "[]");
}

TEST_F(CalendarCommands, BadDatesAnswerTheParsersMessageAndRunNothing) {
  ps_.print_file(ps_fixture("calendar_week.json"));
  EXPECT_EQ(call("get_outlook_suggestions", R"({"date":"2024-01-07x"})"), "error: trailing input");
  EXPECT_EQ(call("get_outlook_suggestions", R"({"date":"2024/01/07"})"), "error: input contains invalid characters");
  EXPECT_EQ(call("get_outlook_suggestions", R"({"date":"2023-02-30"})"), "error: input is out of range");
  EXPECT_EQ(call("get_outlook_suggestions", R"({"date":""})"), "error: premature end of input");
  // The raw-string delimiter is x because the argument itself contains a quote followed by a
  // parenthesis.
  EXPECT_EQ(call("get_outlook_suggestions", R"x({"date":"2024-01-07\")"})x"), "error: trailing input");
  EXPECT_EQ(call("get_outlook_suggestions", "{}"),
            "error: invalid args `date` for command `get_outlook_suggestions`: command get_outlook_suggestions "
            "missing required key date");
  // Years the parser takes but that have no four-digit form never reach a script.
  EXPECT_EQ(call("get_outlook_suggestions", R"({"date":"+12024-01-07"})"), "error: input is out of range");
  EXPECT_EQ(call("get_outlook_suggestions", R"({"date":"-0001-01-07"})"), "error: input is out of range");
  // None of the bad dates led to a script run, so dates are checked before PowerShell is started.
  EXPECT_TRUE(ps_.calls().empty());
}

TEST_F(CalendarCommands, SuggestionsRoundedMatchedAndLessTheDismissed) {
  ps_.print_file(ps_fixture("calendar_week.json"));
  // The day after this key's occurrence is dismissed as a calendar item. It must vanish from the
  // answer below.
  EXPECT_EQ(call("dismiss_calendar_item", R"({"itemKey":"AAA_202401090900"})"), "null");
  // An e-mail dismissal with the same key hides nothing here.
  EXPECT_EQ(call("dismiss_email_item", R"({"itemKey":"BBB_202401101400"})"), "null");

  // The expected answer shows the rules in action. 45 minutes gives 0.75 hours, and one minute
  // rounds up to 0.25. A match through the subject is reported as "subject", and one through an
  // attendee's domain as "domain". An item with no match gets nulls and an empty reason. An entry
  // with empty fields keeps the 1.0-hour default.
  std::string answer = call("get_outlook_suggestions", R"({"date":"2024-01-07"})");
  std::string acme = std::to_string(acme_), globex = std::to_string(globex_);
  EXPECT_EQ(answer,
            "["
            R"({"id":"AAA_202401080900","subject":"Acme standup","start_time":"2024-01-08T09:00:00.0000000",)"
            R"("end_time":"2024-01-08T09:45:00.0000000","duration_hours":0.75,"matched_client_id":)" + acme +
            R"(,"matched_client_name":"Acme","match_reason":"subject","attendees":["me@home.net","bob@acme.com"]},)"
            R"({"id":"Review-2024-01-08T10:00:00","subject":"Review","start_time":"2024-01-08T10:00:00",)"
            R"("end_time":"2024-01-08T10:01:00","duration_hours":0.25,"matched_client_id":)" + globex +
            R"(,"matched_client_name":"Globex","match_reason":"domain","attendees":["Room 4","dana@globex.org"]},)"
            R"({"id":"BBB_202401101400","subject":"Zero","start_time":"2024-01-10T14:00:00",)"
            R"("end_time":"2024-01-10T14:00:00","duration_hours":0.0,"matched_client_id":null,)"
            R"("matched_client_name":null,"match_reason":"","attendees":[]},)"
            R"({"id":"CCC_202401111400","subject":"Long","start_time":"2024-01-11T14:00:00","end_time":"",)"
            R"("duration_hours":1.25,"matched_client_id":null,"matched_client_name":null,"match_reason":"",)"
            R"("attendees":[]},)"
            R"({"id":"DDD_202401121400","subject":"","start_time":"","end_time":"","duration_hours":1.0,)"
            R"("matched_client_id":null,"matched_client_name":null,"match_reason":"","attendees":[]})"
            "]");
}

TEST_F(CalendarCommands, OutputShapes) {
  struct Case {
    const char* file;
    std::size_t count;
  } cases[] = {{"calendar_single.json", 1}, {"empty_list.txt", 0}, {"garbage.txt", 0},
               {"calendar_wrong_type.json", 0}, {"not_object.json", 0}, {"trailing_text.txt", 0}};
  for (const Case& c : cases) {
    // The second argument is passed empty here, so no client can be matched. Only the count of
    // entries read is checked.
    auto list = read_calendar_output(read_file(ps_fixture(c.file)), {});
    EXPECT_EQ(list.size(), c.count) << c.file;
  }
  auto one = read_calendar_output(read_file(ps_fixture("calendar_single.json")), {});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].id, "ONE_202401080900");
  EXPECT_DOUBLE_EQ(one[0].duration_hours, 0.5);
  // A repeated key of the six is refused; DurationMins as a text is refused.
  EXPECT_TRUE(read_calendar_output(R"([{"Id":"a","DurationMins":5,"DurationMins":6}])", {}).empty());
  // A null DurationMins is accepted and falls back to one hour.
  EXPECT_EQ(read_calendar_output(R"([{"Id":"a","DurationMins":null}])", {}).at(0).duration_hours, 1.0);
}

TEST_F(CalendarCommands, OutlookFailuresGiveEmptyLists) {
  // The fake sleeps 60 seconds against a 300 ms script timeout, so the run is cut off and its late
  // output is never used.
  ctx_.timeouts.script = 300ms;
  ps_.play(R"({"stdout":"[{\"Id\":\"late\"}]","sleep":60})");
  EXPECT_EQ(call("get_outlook_suggestions", R"({"date":"2024-01-07"})"), "[]");
  // With no PowerShell to start at all, the command still answers an empty list rather than an
  // error.
  ps_.remove_from_path();
  EXPECT_EQ(call("get_outlook_suggestions", R"({"date":"2024-01-07"})"), "[]");
}

// The data part runs once the script has printed, so that it sees the
// writes asked meanwhile: its error is the answer, whatever was printed.
TEST_F(CalendarCommands, DatabaseErrorIsTheAnswerWhateverTheScriptPrinted) {
  ps_.print_file(ps_fixture("calendar_week.json"));
  exec("DROP TABLE dismissed_items");
  EXPECT_EQ(call("get_outlook_suggestions", R"({"date":"2024-01-07"})"), "error: no such table: dismissed_items");
  // The script did run, once, before the database error was met.
  EXPECT_EQ(ps_.calls().size(), 1u);
}

TEST_F(CalendarCommands, LogFromSuggestionWritesTheLogAndDismisses) {
  std::string args = R"({"suggestionId":"AAA_202401080900","clientId":)" + std::to_string(acme_) +
                     R"(,"durationHours":0.75,"date":"2024-01-08","subject":"Acme standup"})";
  std::string answer = call("log_from_suggestion", args);
  // The new log's id comes from MAX(id), so the expected answer can be built around it.
  int64_t id = count("SELECT MAX(id) FROM logs");
  EXPECT_EQ(answer, R"({"id":)" + std::to_string(id) + R"(,"client_id":)" + std::to_string(acme_) +
                        R"(,"preset_id":null,"date":"2024-01-08","hours":0.75,"notes":"Acme standup"})");
  // The notes column takes the suggestion's subject, and preset_id stays NULL.
  EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE hours = 0.75 AND notes = 'Acme standup' AND preset_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dismissed_items WHERE item_type = 'calendar' AND item_key = 'AAA_202401080900'"),
            1);
  // Logged again: a second log, the dismissal stays one row.
  call("log_from_suggestion", args);
  EXPECT_EQ(count("SELECT COUNT(*) FROM logs"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dismissed_items"), 1);
  // The logged occurrence is no longer offered; the next day's is.
  ps_.print_file(ps_fixture("calendar_week.json"));
  json::Value list = call_json("get_outlook_suggestions", R"({"date":"2024-01-07"})");
  ASSERT_TRUE(list.is_array());
  // The dismissed 09:00 occurrence on 2024-01-08 is gone, so the next day's occurrence of the same
  // meeting comes first.
  EXPECT_EQ(list.items().at(0).find("id")->s(), "AAA_202401090900");
}

TEST_F(CalendarCommands, LogFromSuggestionForAnUnknownClientDismissesNothing) {
  // Client 999 does not exist, so the log insert fails on its foreign key.
  EXPECT_EQ(call("log_from_suggestion",
                 R"({"suggestionId":"S","clientId":999,"durationHours":1,"date":"2024-01-08","subject":"x"})"),
            "error: FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM logs"), 0);
  // No dismissal was left behind by the failed log.
  EXPECT_EQ(count("SELECT COUNT(*) FROM dismissed_items"), 0);
  // Arguments are read in order; the first bad one is reported.
  EXPECT_EQ(call("log_from_suggestion", R"({"suggestionId":"S","clientId":1.5})"),
            "error: invalid args `clientId` for command `log_from_suggestion`: invalid type: floating point `1.5`, "
            "expected i64");
}

TEST_F(CalendarCommands, DismissTwiceKeepsOneRowWithTheFirstTime) {
  EXPECT_EQ(call("dismiss_calendar_item", R"({"itemKey":"K"})"), "null");
  // The stored time is moved back, to show that the second dismissal leaves it as it is.
  exec("UPDATE dismissed_items SET dismissed_at = '2000-01-01 00:00:00'");
  EXPECT_EQ(call("dismiss_calendar_item", R"({"itemKey":"K"})"), "null");
  // Exactly one row still holds the old time, so the first dismissal's time is kept.
  EXPECT_EQ(count("SELECT COUNT(*) FROM dismissed_items WHERE dismissed_at = '2000-01-01 00:00:00'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dismissed_items"), 1);
}

}  // namespace
}  // namespace bm
