/*
 * Checks the e-mail commands through CommandFixture. This covers suggestions read from a fake
 * PowerShell that prints fixture JSON, dismissals, batch logging that groups entries into one log
 * per client and day, the weekly list of logged e-mails, and re-allocation of minutes within a
 * log. Commands are called by name with JSON argument text and answer JSON text or error: followed
 * by a message. The tests then read the database directly and check the desktop lines the fixture
 * records. The last test runs the command-line runner in batch mode, with fake time and monitor
 * settings, to check its :poll action.
 */
#include <gtest/gtest.h>

#include "support/command_fixture.h"
#include "support/fake_powershell.h"
#include "support/sql_text.h"
#include "support/test_support.h"

namespace bm {
namespace {

using testing::FakePowerShell;
using testing::ps_fixture;
using Lines = std::vector<std::string>;

class EmailCommands : public testing::CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    // Globex matches the domain globex.org, so suggestions can be matched to it, while Acme has no
    // domain set.
    acme_ = add_client("Acme");
    globex_ = add_client("Globex");
    exec("UPDATE clients SET domain_match = 'globex.org' WHERE name = 'Globex'");
  }
  int64_t count(const std::string& sql_text) {
    // The lock is held only for this one query. The query must return a row, and its first column
    // is read as an integer.
    auto conn = db_.lock();
    sql::Stmt s = testing::prepare_ok(conn, sql_text);
    EXPECT_TRUE(s.step().value_or(false)) << sql_text;
    return s.col_i64(0);
  }
  std::string text(const std::string& sql_text) {
    auto conn = db_.lock();
    sql::Stmt s = testing::prepare_ok(conn, sql_text);
    EXPECT_TRUE(s.step().value_or(false)) << sql_text;
    return s.col_text(0);
  }
  // One entry of a batch as JSON.
  static std::string entry(const std::string& id, const std::string& subject, int64_t client, const std::string& date,
                           const std::string& minutes, const std::string& sent_on = "2024-01-08T10:00:00") {
    // Built by plain concatenation, so ids and subjects must not hold quotes. Minutes are pasted
    // raw, which lets tests pass fractions or values at the i64 limit.
    return "{\"email_id\":\"" + id + "\",\"subject\":\"" + subject + "\",\"sent_on\":\"" + sent_on +
           "\",\"client_id\":" + std::to_string(client) + ",\"date\":\"" + date + "\",\"minutes\":" + minutes + "}";
  }
  std::string batch(const std::vector<std::string>& entries) {
    std::string args = "{\"entries\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) args += (i ? "," : "") + entries[i];
    return call("log_email_batch", args + "]}");
  }
  // Counts rows in all three tables a batch writes to, so 0 means nothing of a batch stayed.
  int64_t rows_written() {
    return count("SELECT (SELECT COUNT(*) FROM logs) + (SELECT COUNT(*) FROM email_log_items) + "
                 "(SELECT COUNT(*) FROM dismissed_items)");
  }
  // The tests set what it prints and read back each script it was given.
  FakePowerShell ps_;
  int64_t acme_ = 0, globex_ = 0;
};

// ---- suggestions and dismissals ----

TEST_F(EmailCommands, SuggestionsForTheWeekOnePerConversationLessDismissed) {
  ps_.print_file(ps_fixture("mail_week.json"));
  json::Value list = call_json("get_email_suggestions", R"({"weekStart":"2024-01-07"})");
  // The fixture holds three conversations, each listed once. A conversation with no matching
  // client gets a null matched_client_id.
  ASSERT_EQ(list.items().size(), 3u);
  EXPECT_EQ(list.items()[0].find("id")->s(), "conv-a");
  EXPECT_EQ(list.items()[0].find("subject")->s(), "Acme kickoff");  // the newest of its conversation
  EXPECT_TRUE(list.items()[2].find("matched_client_id")->is_null());

  EXPECT_EQ(call("dismiss_email_item", R"({"itemKey":"conv-a"})"), "null");
  // A calendar dismissal with the same key does not hide an e-mail.
  EXPECT_EQ(call("dismiss_calendar_item", R"({"itemKey":"conv-b"})"), "null");
  // conv-a stays hidden in a later week, while the calendar dismissal of conv-b hides nothing.
  list = call_json("get_email_suggestions", R"({"weekStart":"2024-01-14"})");
  ASSERT_EQ(list.items().size(), 2u);
  EXPECT_EQ(list.items()[0].find("id")->s(), "conv-b");
  EXPECT_EQ(list.items()[1].find("id")->s(), "conv-c");

  // The week's first day reaches the script zero-padded, with no end.
  auto calls = ps_.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The script must equal the fixture byte for byte.
  EXPECT_EQ(calls[0].script, testing::read_file(ps_fixture("sent_mail_week.ps1")));
  call("get_email_suggestions", R"({"weekStart":"2024-1-7"})");
  // 2024-1-7 yields the same script as 2024-01-07, so the date is rewritten zero-padded before the
  // script is built.
  EXPECT_EQ(ps_.calls().at(2).script, calls[0].script);
}

TEST_F(EmailCommands, BadWeekStartAnswersTheParsersMessageAndRunsNothing) {
  ps_.print_file(ps_fixture("mail_week.json"));
  struct Case {
    const char* week_start;
    const char* error;
  } cases[] = {{"2024-02-30", "error: input is out of range"},
               {"2024/01/07", "error: input contains invalid characters"},
               {"2024-01-07\\\"", "error: trailing input"},
               {"", "error: premature end of input"},
               // Years the parser takes but that have no four-digit form.
               {"+12024-01-07", "error: input is out of range"},
               {"-0001-01-07", "error: input is out of range"}};
  for (const Case& c : cases) {
    EXPECT_EQ(call("get_email_suggestions", std::string("{\"weekStart\":\"") + c.week_start + "\"}"), c.error)
        << c.week_start;
  }
  EXPECT_EQ(call("get_email_suggestions", R"({"weekStart":7})"),
            "error: invalid args `weekStart` for command `get_email_suggestions`: invalid type: integer `7`, "
            "expected a string");
  // The date is checked before PowerShell runs, so no bad input started it.
  EXPECT_TRUE(ps_.calls().empty());
}

TEST_F(EmailCommands, OutlookMissingIsAnEmptyList) {
  ps_.remove_from_path();
  // PowerShell missing from PATH gives an empty list, not an error.
  EXPECT_EQ(call("get_email_suggestions", R"({"weekStart":"2024-01-07"})"), "[]");
}

TEST_F(EmailCommands, DismissingTwiceKeepsTheFirstRow) {
  EXPECT_EQ(call("dismiss_email_item", R"({"itemKey":"never-sent"})"), "null");
  exec("UPDATE dismissed_items SET dismissed_at = '2000-01-01 00:00:00'");
  EXPECT_EQ(call("dismiss_email_item", R"({"itemKey":"never-sent"})"), "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM dismissed_items"), 1);
  // The second dismissal leaves the first row, with its old time and the type email, in place.
  EXPECT_EQ(text("SELECT dismissed_at || item_type FROM dismissed_items"), "2000-01-01 00:00:00email");
}

TEST_F(EmailCommands, DismissalErrorIsTheDatabasesMessage) {
  exec("DROP TABLE dismissed_items");
  EXPECT_EQ(call("dismiss_email_item", R"({"itemKey":"k"})"), "error: no such table: dismissed_items");
  // Read once the script has printed: its error is the answer.
  EXPECT_EQ(call("get_email_suggestions", R"({"weekStart":"2024-01-07"})"), "error: no such table: dismissed_items");
  // The script ran once, and the database error came after it.
  EXPECT_EQ(ps_.calls().size(), 1u);
}

// ---- batches ----

TEST_F(EmailCommands, EmptyBatchWritesNothingAndStillSendsTheEvent) {
  EXPECT_EQ(batch({}), "null");
  EXPECT_EQ(rows_written(), 0);
  // Even an empty batch sends logs-updated.
  EXPECT_EQ(desktop_.lines(), (Lines{"event logs-updated"}));
}

TEST_F(EmailCommands, BatchGroupsPerClientAndDay) {
  EXPECT_EQ(batch({entry("m1", "First", acme_, "2024-01-08", "20"), entry("m2", "Other client", globex_, "2024-01-08", "10"),
                   entry("m3", "Second", acme_, "2024-01-08", "25"), entry("m4", "Next day", acme_, "2024-01-09", "15"),
                   entry("m5", "", globex_, "2024-01-10", "0")}),
            "null");
  EXPECT_EQ(desktop_.lines(), (Lines{"event logs-updated"}));
  // Acme on the 8th, Globex on the 8th, Acme on the 9th and Globex on the 10th make four groups.
  EXPECT_EQ(count("SELECT COUNT(*) FROM logs"), 4);
  // Summed minutes, not summed hours; subjects in input order even when not adjacent.
  EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE client_id = " + std::to_string(acme_) +
                  " AND date = '2024-01-08' AND hours = 0.75 AND notes = 'Emails: First; Second' AND preset_id IS NULL"),
            1);
  // 10 minutes is 0.1666 hours, stored rounded to two places as 0.17. Acme's 20 plus 25 minutes
  // make 45, stored as 0.75.
  EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE hours = 0.17 AND notes = 'Emails: Other client'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE hours = 0.25 AND notes = 'Emails: Next day'"), 1);
  // An empty subject still counts, so the note is just the prefix Emails: followed by a space.
  EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE hours = 0 AND notes = 'Emails: '"), 1);
  // Each e-mail under its group's log, and dismissed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_log_items e JOIN logs l ON l.id = e.log_id "
                  "WHERE l.notes = 'Emails: First; Second' AND e.conversation_id IN ('m1', 'm3')"),
            2);
  EXPECT_EQ(count("SELECT minutes_assigned FROM email_log_items WHERE conversation_id = 'm3'"), 25);
  EXPECT_EQ(text("SELECT sent_on FROM email_log_items WHERE conversation_id = 'm1'"), "2024-01-08T10:00:00");
  // Each of the five entries is dismissed, whichever group it fell in.
  EXPECT_EQ(count("SELECT COUNT(*) FROM dismissed_items WHERE item_type = 'email'"), 5);
}

TEST_F(EmailCommands, HoursRoundedFromTheMinutes) {
  struct Case {
    const char* minutes;
    double hours;
  } cases[] = {{"15", 0.25}, {"20", 0.33}, {"10", 0.17}, {"1", 0.02}, {"0", 0}, {"-30", -0.5}, {"90", 1.5}};
  for (const Case& c : cases) {
    exec("DELETE FROM logs");
    ASSERT_EQ(batch({entry("x", "s", acme_, "2024-01-08", c.minutes)}), "null");
    auto conn = db_.lock();
    sql::Stmt s = testing::prepare_ok(conn, "SELECT hours FROM logs");
    ASSERT_TRUE(s.step().value_or(false));
    EXPECT_DOUBLE_EQ(s.col_f64(0), c.hours) << c.minutes;
  }
}

TEST_F(EmailCommands, LoggingAnEmailTwiceKeepsItsFirstDismissal) {
  ASSERT_EQ(batch({entry("m1", "s", acme_, "2024-01-08", "5")}), "null");
  exec("UPDATE dismissed_items SET dismissed_at = '2000-01-01 00:00:00'");
  ASSERT_EQ(batch({entry("m1", "s", acme_, "2024-01-08", "5")}), "null");
  // The same conversation logged twice makes two logs and two items, but keeps a single dismissal.
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_log_items WHERE conversation_id = 'm1'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM logs"), 2);
  EXPECT_EQ(text("SELECT dismissed_at FROM dismissed_items"), "2000-01-01 00:00:00");
}

TEST_F(EmailCommands, MalformedEntriesAreRefusedBeforeAnythingIsWritten) {
  EXPECT_EQ(batch({entry("m1", "s", acme_, "2024-01-08", "5"), entry("m2", "s", acme_, "2024-01-08", "7.5")}),
            "error: invalid args `entries` for command `log_email_batch`: invalid type: floating point `7.5`, "
            "expected i64");
  EXPECT_EQ(call("log_email_batch", R"({"entries":[{"email_id":"a"}]})"),
            "error: invalid args `entries` for command `log_email_batch`: missing field `subject`");
  EXPECT_EQ(call("log_email_batch", R"({"entries":{}})"),
            "error: invalid args `entries` for command `log_email_batch`: invalid type: map, expected a sequence");
  // Type and shape errors are caught while the arguments are read, so no row is written and no
  // event is sent.
  EXPECT_EQ(rows_written(), 0);
  EXPECT_TRUE(desktop_.lines().empty());
}

TEST_F(EmailCommands, FailingBatchLeavesNothingBehind) {
  // The second group names no client: the first group's log, items and
  // dismissals must not stay, or a retry would bill them twice.
  EXPECT_EQ(batch({entry("m1", "ok", acme_, "2024-01-08", "30"), entry("m2", "bad", 999, "2024-01-08", "30"),
                   entry("m3", "ok too", acme_, "2024-01-09", "30")}),
            "error: FOREIGN KEY constraint failed");
  // Nothing from the first group stays either, so the batch is all or nothing.
  EXPECT_EQ(rows_written(), 0);
  EXPECT_TRUE(desktop_.lines().empty());
  // An item insert failing part-way rolls back its own group's log too.
  exec("CREATE TRIGGER no_m2 BEFORE INSERT ON email_log_items WHEN NEW.conversation_id = 'm2' "
       "BEGIN SELECT RAISE(ABORT, 'refused m2'); END");
  EXPECT_EQ(batch({entry("m1", "a", acme_, "2024-01-08", "30"), entry("m2", "b", acme_, "2024-01-08", "30")}),
            "error: refused m2");
  EXPECT_EQ(rows_written(), 0);
  // The retry after the cause is gone writes the batch once.
  exec("DROP TRIGGER no_m2");
  EXPECT_EQ(batch({entry("m1", "a", acme_, "2024-01-08", "30"), entry("m2", "b", acme_, "2024-01-08", "30")}), "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM logs"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_log_items"), 2);
}

TEST_F(EmailCommands, MinutesOverflowingTheSumAreRefused) {
  std::string error = batch({entry("m1", "a", acme_, "2024-01-08", "9223372036854775807"),
                             entry("m2", "b", acme_, "2024-01-08", "1")});
  // The i64 maximum plus 1 in one group cannot be summed.
  EXPECT_EQ(error.rfind("error: Minutes out of range", 0), 0u) << error;
  EXPECT_EQ(rows_written(), 0);
  // Large minutes in different groups are fine; so is a sum that comes back into range.
  EXPECT_EQ(batch({entry("m1", "a", acme_, "2024-01-08", "9223372036854775807"),
                   entry("m2", "b", acme_, "2024-01-09", "1")}),
            "null");
  // The running sum passes the maximum after the second entry, but the total of maximum plus 1
  // minus 5 ends at maximum minus 4 and is accepted.
  EXPECT_EQ(batch({entry("m3", "a", acme_, "2024-01-10", "9223372036854775807"),
                   entry("m4", "b", acme_, "2024-01-10", "1"), entry("m5", "c", acme_, "2024-01-10", "-5")}),
            "null");
}

// ---- logged e-mails ----

TEST_F(EmailCommands, LoggedEmailsOfTheWeek) {
  ASSERT_EQ(batch({entry("b2", "Globex two", globex_, "2024-01-08", "25", "2024-01-08T12:00:00"),
                   entry("b1", "Globex one", globex_, "2024-01-08", "20", "2024-01-08T09:00:00"),
                   entry("a1", "Acme", acme_, "2024-01-08", "10"),
                   entry("a2", "Acme late", acme_, "2024-01-13", "10"),
                   entry("out", "Next week", acme_, "2024-01-14", "10"),
                   entry("before", "Last week", acme_, "2024-01-06", "10")}),
            "null");
  // A log typed by hand has no e-mail items and does not show up below.
  add_log(acme_, std::nullopt, "2024-01-09", 2.0, "typed by hand");
  // A log whose client is gone: client_id 0, "Unknown", before the named ones.
  int64_t gone = add_client("Gone");
  ASSERT_EQ(batch({entry("g1", "Gone mail", gone, "2024-01-08", "60")}), "null");
  // Deleting the client sets that log's client_id to NULL, which the list shows as client 0,
  // Unknown.
  ASSERT_EQ(call("delete_client", "{\"id\":" + std::to_string(gone) + "}"), "null");
  // Stored hours are shown, even when they differ from the minutes.
  exec("UPDATE logs SET hours = 9.5 WHERE notes = 'Emails: Acme'");

  json::Value groups = call_json("get_logged_emails", R"({"weekStart":"2024-01-07"})");
  // The window runs from 2024-01-07 up to but not including 2024-01-14, so the logs dated the 6th
  // and the 14th are left out. Groups are ordered by date, and on the 8th the client-less group
  // comes before Acme and Globex.
  ASSERT_EQ(groups.items().size(), 4u);
  const json::Value& unknown = groups.items()[0];
  EXPECT_EQ(unknown.find("client_id")->u(), 0u);
  EXPECT_EQ(unknown.find("client_name")->s(), "Unknown");
  EXPECT_EQ(groups.items()[1].find("client_name")->s(), "Acme");
  EXPECT_EQ(groups.items()[1].find("total_hours")->f(), 9.5);
  const json::Value& globex = groups.items()[2];
  EXPECT_EQ(globex.find("client_name")->s(), "Globex");
  EXPECT_EQ(globex.find("date")->s(), "2024-01-08");
  ASSERT_EQ(globex.find("emails")->items().size(), 2u);
  EXPECT_EQ(globex.find("emails")->items()[0].find("conversation_id")->s(), "b1");  // by sent_on
  EXPECT_EQ(groups.items()[3].find("date")->s(), "2024-01-13");

  std::string one = call("get_logged_emails", R"({"weekStart":"2024-01-14"})");
  int64_t next = count("SELECT id FROM logs WHERE notes = 'Emails: Next week'");
  // One group in full: total_hours is the stored 10 minutes as 0.17, and each e-mail carries its
  // own sent_on and minutes.
  EXPECT_EQ(one, "[{\"log_id\":" + std::to_string(next) + ",\"client_id\":" + std::to_string(acme_) +
                     R"(,"client_name":"Acme","date":"2024-01-14","total_hours":0.17,"emails":[)"
                     R"({"conversation_id":"out","subject":"Next week","sent_on":"2024-01-08T10:00:00",)"
                     R"("minutes_assigned":10}]}])");
  // The lower bound is the caller's own text.
  EXPECT_EQ(call("get_logged_emails", R"({"weekStart":"2024-1-7"})"), "[]");
  // 2024-01-32 is refused by the date parser, not matched as text.
  EXPECT_EQ(call("get_logged_emails", R"({"weekStart":"2024-01-32"})"), "error: input is out of range");
  EXPECT_EQ(call("get_logged_emails", R"({"weekStart":"2030-01-01"})"), "[]");
}

// ---- re-allocation ----

TEST_F(EmailCommands, ReallocationRecomputesHoursAndNote) {
  ASSERT_EQ(batch({entry("late", "Zeta", acme_, "2024-01-08", "5", "2024-01-08T15:00:00"),
                   entry("early", "Alpha", acme_, "2024-01-08", "5", "2024-01-08T08:00:00")}),
            "null");
  // The batch made a single log, since both entries share a client and a day.
  const std::string id = std::to_string(count("SELECT id FROM logs"));
  exec("UPDATE logs SET notes = 'edited by hand'");
  EXPECT_EQ(call("update_email_log_times", "{\"logId\":" + id +
                                               R"(,"updates":[{"conversation_id":"late","minutes":25},)"
                                               R"({"conversation_id":"early","minutes":20}]})"),
            "null");
  // 25 plus 20 minutes is 45, stored as 0.75 hours. The note is rebuilt from the items, which
  // replaces the hand edit.
  EXPECT_DOUBLE_EQ(static_cast<double>(count("SELECT hours * 100 FROM logs")), 75);
  EXPECT_EQ(text("SELECT notes FROM logs"), "Emails: Alpha; Zeta");  // sent_on order
  EXPECT_EQ(count("SELECT minutes_assigned FROM email_log_items WHERE conversation_id = 'late'"), 25);

  // Unknown conversation and an empty list: nothing changes but the rebuild.
  exec("UPDATE logs SET hours = 7, notes = 'x'");
  EXPECT_EQ(call("update_email_log_times", "{\"logId\":" + id + R"(,"updates":[{"conversation_id":"nope","minutes":1}]})"),
            "null");
  EXPECT_EQ(text("SELECT hours || ' ' || notes FROM logs"), "0.75 Emails: Alpha; Zeta");
  exec("UPDATE logs SET hours = 7, notes = 'x'");
  EXPECT_EQ(call("update_email_log_times", "{\"logId\":" + id + R"(,"updates":[]})"), "null");
  EXPECT_EQ(text("SELECT hours || ' ' || notes FROM logs"), "0.75 Emails: Alpha; Zeta");

  struct Case {
    const char* late;
    const char* early;
    const char* result;
  } cases[] = {{"1", "0", "0.02"}, {"0", "0", "0.0"}, {"30", "15", "0.75"}, {"-20", "5", "-0.25"}};
  for (const Case& c : cases) {
    ASSERT_EQ(call("update_email_log_times", "{\"logId\":" + id + R"(,"updates":[{"conversation_id":"late","minutes":)" +
                                                 c.late + R"(},["early",)" + c.early + "]]}"),
              "null");
    EXPECT_EQ(text("SELECT hours FROM logs"), c.result);
  }
}

TEST_F(EmailCommands, ReallocationOfLogsWithoutEmails) {
  int64_t manual = add_log(acme_, std::nullopt, "2024-01-08", 3.0, "hand");
  EXPECT_EQ(call("update_email_log_times", "{\"logId\":" + std::to_string(manual) + ",\"updates\":[]}"), "null");
  // A log without items is rebuilt to 0 hours and the bare prefix, so its typed 3 hours are lost.
  EXPECT_EQ(text("SELECT hours || '|' || notes FROM logs"), "0.0|Emails: ");
  // An unknown log id answers null and changes nothing.
  EXPECT_EQ(call("update_email_log_times", R"({"logId":424242,"updates":[]})"), "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM logs"), 1);
  EXPECT_EQ(call("update_email_log_times", R"({"logId":1,"updates":[{"conversation_id":"a","minutes":2.5}]})"),
            "error: invalid args `updates` for command `update_email_log_times`: invalid type: floating point `2.5`, "
            "expected i64");
}

TEST_F(EmailCommands, FailedReallocationChangesNothing) {
  ASSERT_EQ(batch({entry("a", "A", acme_, "2024-01-08", "5"), entry("b", "B", acme_, "2024-01-08", "5")}), "null");
  const std::string id = std::to_string(count("SELECT id FROM logs"));
  exec("CREATE TRIGGER no_log_update BEFORE UPDATE ON logs BEGIN SELECT RAISE(ABORT, 'log locked'); END");
  EXPECT_EQ(call("update_email_log_times", "{\"logId\":" + id + R"(,"updates":[["a",50]]})"), "error: log locked");
  // The trigger aborts the log update after the minutes were changed, and the minutes roll back
  // with it.
  EXPECT_EQ(count("SELECT SUM(minutes_assigned) FROM email_log_items"), 10);  // the minutes rolled back too

  exec("DROP TRIGGER no_log_update");
  std::string error = call("update_email_log_times", "{\"logId\":" + id +
                                                         R"(,"updates":[["a",9223372036854775807],["b",1]]})");
  // The i64 maximum plus 1 overflows the log's total, so the update is refused and no minutes
  // change.
  EXPECT_EQ(error.rfind("error: Minutes out of range", 0), 0u) << error;
  EXPECT_EQ(count("SELECT SUM(minutes_assigned) FROM email_log_items"), 10);
}

// ---- the development runner's poll action ----

TEST(CliPoll, OnePassBetweenCommandsOfOneBatch) {
  testing::TempFolders folders;
  FakePowerShell ps;
  ps.print_file(ps_fixture("mail_week.json"));
  // Each input line is a command name, a tab and its JSON arguments, or a runner action such as
  // :poll.
  std::string input =
      "create_client\t{\"data\":{\"name\":\"Acme\",\"nicknames\":[],\"weekly_target\":0,\"sf_url\":null,"
      "\"domain_match\":null,\"color\":null}}\n"
      ":poll\n"
      "get_pending_emails\n"
      "get_pending_emails\n";
  testing::CliResult r = testing::run_cli({"batch"}, input,
                                          {{"BILLOWMERE_FAKE_NOW", "2024-01-08T09:30:00"},
                                           {"BILLOWMERE_FAKE_MONITOR", "0,0,1920,1080,1.5"}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::size_t pos = 0;
  for (std::size_t nl; (nl = r.out.find('\n', pos)) != std::string::npos; pos = nl + 1)
    lines.push_back(r.out.substr(pos, nl - pos));
  // One output line for each input line.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[1], R"({"action":"poll"})");
  EXPECT_NE(lines[2].find(R"("id":"conv-a","subject":"RE: Acme kickoff")"), std::string::npos) << lines[2];
  // The first get_pending_emails returns what the poll found, and the second returns an empty
  // list, so those results are handed out once.
  EXPECT_EQ(lines[3], R"({"ok":[]})");
  EXPECT_NE(r.err.find("move email-popup 944 422"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("show-no-focus email-popup"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("event fetch-pending-emails"), std::string::npos) << r.err;
  // The poll makes a single PowerShell call, using the window script rather than the week script.
  ASSERT_EQ(ps.calls().size(), 1u);
  EXPECT_EQ(ps.calls()[0].script, testing::read_file(ps_fixture("sent_mail_window.ps1")));

  // Without a monitor the prompt is shown where it is.
  testing::CliResult again = testing::run_cli({"batch"}, ":poll\n", {{"BILLOWMERE_FAKE_NOW", "2024-01-08T09:35:00"},
                                                                     {"BILLOWMERE_FAKE_MONITOR", std::nullopt}});
  ASSERT_EQ(again.status, 0) << again.err;
  // With no monitor configured, no move is sent, but the popup is still shown without focus.
  EXPECT_EQ(again.err.find("move "), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("show-no-focus email-popup"), std::string::npos) << again.err;
}

}  // namespace
}  // namespace bm
