/*
 * Tests the hourly reminder: first parse_hhmm's reading of the hour settings, then single passes
 * of reminder_pass. The passes run against a real database in a temporary folder, a fixed clock
 * and a recording desktop whose trace lists each request. pass_at sets the clock, clears the
 * trace, runs one pass and returns the requests, so a test compares the whole sequence: a
 * notification, then showing, focusing and unminimizing the main window. Settings rows, logs
 * stamped with created_at offsets and dropped tables decide whether a pass reminds. The last tests
 * drive the same pass through the command-line runner, with a fixed time in the environment.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "app/reminder.h"
#include "commands/dispatcher.h"
#include "dates/clock.h"
#include "email/popup_queue.h"
#include "fakes/poison.h"
#include "runtime/crash.h"
#include "runtime/interval_loop.h"
#include "store/database.h"
#include "support/desktop_env.h"
#include "support/test_support.h"

namespace bm {
namespace {

using testing::TempFolders;
using testing::FaultyDesktop;
using Lines = std::vector<std::string>;

// The result is hours*60+minutes with no range check: "8:5" gives 485 and "25:99" gives 1500+99 =
// 1599. Any text that fails reads as 0, so a bad setting means midnight. The product wraps in 32
// bits: 4294967295*60+1 gives 4294967237, and 71582789*60 = 4294967340 leaves 44. An hours text
// that does not fit in 32 bits fails outright.
TEST(ParseHhmm, ReadsTwoPlainNumbersAroundTheFirstColon) {
  struct Case {
    const char* text;
    uint32_t want;
  } cases[] = {
      {"08:00", 480},      {"17:00", 1020},     {"8:5", 485},         {"00:00", 0},
      {"+8:+05", 485},     {"25:99", 1599},     {"24:00", 1440},      {"0008:0030", 510},
      {"08:00:00", 0},     // the second piece "00:00" is no number
      {" 08:00", 0},       {"08 :00", 0},       {"08: 00", 0},        {"08:00 ", 0},
      {"", 0},             {":", 0},            {"12", 0},            {"12:", 0},
      {":30", 0},          {"-1:00", 0},        {"8:-5", 0},          {"a:b", 0},
      {"+:30", 0},         {"++8:30", 0},       {"4294967296:00", 0},  // overflow
      {"\xd9\xa1:\xd9\xa2", 0},                                       // non-ASCII digits
      {"4294967295:1", 4294967237u},                                  // wraps
      {"71582789:0", 44},
  };
  // The quotes around the text make leading and trailing spaces visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ(parse_hhmm(c.text), c.want) << '"' << c.text << '"';
}

class ReminderPass : public ::testing::Test {
 protected:
  // Each test gets a freshly initialized database in its own temporary app data folder. If init
  // fails, the assertion stops the test before the connection is installed.
  void SetUp() override {
    Result<Connection> r = db::init(env.app_data_dir());
    ASSERT_TRUE(r.ok()) << r.error();
    db.set(std::move(r).value());
  }

  // A pass at that local time; answers the recorded requests.
  Lines pass_at(const char* local) {
    auto t = parse_local_datetime(local);
    EXPECT_TRUE(t) << local;
    clock.set(*t);
    // The trace is cleared before the pass, so the returned lines are only this pass's requests.
    desktop.trace.clear();
    reminder_pass(ctx);
    return desktop.trace;
  }

  void exec(const std::string& sql) {
    auto guard = db.lock();
    char* err = nullptr;
    // The SQLite error message is printed when a statement fails.
    ASSERT_EQ(sqlite3_exec(guard.conn(), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  }
  void set(const char* key, const char* value) {
    // Only updates an existing row, so after the settings rows are deleted this changes nothing.
    exec(std::string("UPDATE app_settings SET value = '") + value + "' WHERE key = '" + key + "'");
  }
  // created_at comes from SQLite's datetime('now', modifier), so the log's age is measured on the
  // database's clock, not on the fixed clock. The date column plays no part in the reminder.
  void log_created(const char* modifier, const char* date = "2024-03-04") {
    exec(std::string("INSERT INTO logs (date, hours, notes, created_at) VALUES ('") + date +
         "', 1.0, '', datetime('now', '" + modifier + "'))");
  }

  // The trace of a pass that reminds: the notification text, "ui", then show, focus and unminimize
  // of the main window.
  const Lines reminded{"notify Billowmere \u2014 What did you work on?|No time logged in the last hour. Click to "
                       "open Billowmere.",
                       "ui", "show main", "focus main", "unminimize main"};

  TempFolders env;
  Database db;
  PopupQueue queue;
  FaultyDesktop desktop;
  FixedClock clock{TimePoint{}};
  // Declared after the members it refers to, so those are constructed before the context.
  CommandContext ctx{db, queue, desktop, clock};
};

TEST_F(ReminderPass, RemindsInsideWorkingHoursWhenNothingWasLogged) {
  // The default hours run from 08:00 inclusive to 17:00 and apply on every day, weekends included.
  for (const char* t : {"2024-03-04T10:30:00", "2024-03-04T08:00:00", "2024-03-04T16:59:59",
                        "2024-03-09T12:00:00" /* a Saturday */}) {
    EXPECT_EQ(pass_at(t), reminded) << t;
  }
}

TEST_F(ReminderPass, StaysQuietOutsideWorkingHours) {
  // 17:00 itself is outside the window: its end is exclusive.
  for (const char* t : {"2024-03-04T17:00:00", "2024-03-04T07:59:59", "2024-03-04T23:30:00",
                        "2024-03-04T00:00:00"}) {
    EXPECT_TRUE(pass_at(t).empty()) << t;
  }
}

TEST_F(ReminderPass, ALogOfTheLastHourPreventsIt) {
  log_created("-59 minutes", "2001-01-01");  // any date counts
  EXPECT_TRUE(pass_at("2024-03-04T10:30:00").empty());
}

TEST_F(ReminderPass, OlderLogsDoNotCount) {
  log_created("-61 minutes");
  log_created("-3 days");
  EXPECT_EQ(pass_at("2024-03-04T10:30:00"), reminded);
}

TEST_F(ReminderPass, OnlyTheExactTextTrueSwitchesItOn) {
  // Values that merely look like true, in another case or with a space, still leave the reminder
  // off.
  for (const char* v : {"TRUE", "True", "yes", "", "false", " true", "1"}) {
    set("reminder_enabled", v);
    EXPECT_TRUE(pass_at("2024-03-04T10:30:00").empty()) << '"' << v << '"';
  }
  set("reminder_enabled", "true");
  EXPECT_EQ(pass_at("2024-03-04T10:30:00"), reminded);
}

TEST_F(ReminderPass, WorkingHoursFollowTheSettings) {
  struct Case {
    const char* start;
    const char* end;
    const char* at;
    bool reminds;
  } cases[] = {
      {"8:5", "17:00", "2024-03-04T08:04:00", false},
      {"8:5", "17:00", "2024-03-04T08:05:00", true},
      {"08:00:00", "17:00", "2024-03-04T00:10:00", true},   // start reads as midnight
      {" 08:00", "17:00", "2024-03-04T03:00:00", true},
      {"", "17:00", "2024-03-04T00:00:00", true},           // empty start: from midnight
      {"08:00", "", "2024-03-04T10:30:00", false},           // empty end: never
      {"22:00", "06:00", "2024-03-04T23:00:00", false},      // overnight: never
      {"22:00", "06:00", "2024-03-04T02:00:00", false},
      {"10:00", "10:00", "2024-03-04T10:00:00", false},
      {"00:00", "24:00", "2024-03-04T23:59:00", true},
  };
  for (const Case& c : cases) {
    set("work_start", c.start);
    set("work_end", c.end);
    EXPECT_EQ(!pass_at(c.at).empty(), c.reminds) << c.start << "-" << c.end << " at " << c.at;
  }
}

TEST_F(ReminderPass, MissingSettingsRowsUseTheDefaults) {
  // With no settings rows at all, the pass is on and keeps to 08:00–17:00.
  exec("DELETE FROM app_settings");
  EXPECT_EQ(pass_at("2024-03-04T10:30:00"), reminded);
  EXPECT_TRUE(pass_at("2024-03-04T17:30:00").empty());
}

TEST_F(ReminderPass, AFailingCountEndsThePassSilently) {
  // With the tables gone the count of recent logs fails, and the pass makes no request at all.
  exec("DROP TABLE email_log_items");
  exec("DROP TABLE logs");
  EXPECT_TRUE(pass_at("2024-03-04T10:30:00").empty());
}

TEST_F(ReminderPass, AFailedNotificationStillShowsTheMainWindow) {
  // The notification line is missing, but "ui" and the window requests still follow.
  desktop.notify_fails = true;
  EXPECT_EQ(pass_at("2024-03-04T10:30:00"), (Lines{"ui", "show main", "focus main", "unminimize main"}));
}

TEST_F(ReminderPass, NoMainWindowMeansOnlyTheNotification) {
  // Only a popup window exists, so after the notification and "ui" no window request is made.
  desktop.inner.windows = {"email-popup"};
  EXPECT_EQ(pass_at("2024-03-04T10:30:00"), (Lines{reminded[0], "ui"}));
}

TEST_F(ReminderPass, APoisonedLockSkipsThePass) {
  // A poisoned lock ends the pass quietly; it returns normally without any FatalUnwindScope.
  fakes::poison(db);
  EXPECT_TRUE(pass_at("2024-03-04T10:30:00").empty());
}

// The Database is never given a connection here, unlike in the fixture's SetUp.
TEST(ReminderPassUnset, AnUnsetDatabaseIsFatalForTheLoopOnly) {
  TempFolders env;
  Database db;
  PopupQueue queue;
  FaultyDesktop desktop;
  FixedClock clock{*parse_local_datetime("2024-03-04T10:30:00")};
  CommandContext ctx{db, queue, desktop, clock};
  FatalUnwindScope unwind;
  // An unset database throws FatalUnwind out of the pass before any desktop request is made.
  EXPECT_THROW(reminder_pass(ctx), FatalUnwind);
  EXPECT_TRUE(desktop.trace.empty());
}

// The development runner's ":remind" runs one pass with its recording desktop
// (which prints each request on standard error) and its clock.
TEST(ReminderAction, OnePassThroughTheRunner) {
  TempFolders env;
  // Batch mode reads commands from the given standard input; the environment fixes the runner's
  // clock at 10:30, inside the default hours.
  testing::CliResult inside = testing::run_cli({"batch"}, ":remind\n", {{"BILLOWMERE_FAKE_NOW", "2024-03-04T10:30:00"}});
  EXPECT_EQ(inside.status, 0) << inside.err;
  EXPECT_NE(inside.err.find("notify Billowmere \u2014 What did you work on?|No time logged in the last hour. Click "
                            "to open Billowmere.\nshow main\nfocus main\nunminimize main\n"),
            std::string::npos)
      << inside.err;

  // At 17:00 the window has closed, so the runner's trace shows neither request.
  testing::CliResult after = testing::run_cli({"batch"}, ":remind\n", {{"BILLOWMERE_FAKE_NOW", "2024-03-04T17:00:00"}});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.err.find("notify"), std::string::npos) << after.err;
  EXPECT_EQ(after.err.find("show main"), std::string::npos) << after.err;
}

// created_at is stamped by the database's own clock, so the count of the last
// hour reads that clock too, whatever time the injected clock gives the pass.
TEST(ReminderAction, ALogCreatedJustBeforeThePassPreventsItWhateverTheFixedClock) {
  TempFolders env;
  testing::CliResult r = testing::run_cli(
      {"batch"},
      "create_log\t{\"data\":{\"client_id\":null,\"preset_id\":null,\"date\":\"2001-01-01\",\"hours\":1,"
      "\"notes\":\"\"}}\n:remind\n",
      {{"BILLOWMERE_FAKE_NOW", "2024-03-04T10:30:00"}});
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind at position 0 tests that the output starts with the ok answer for log id 1.
  EXPECT_EQ(r.out.rfind("{\"ok\":{\"id\":1,", 0), 0u) << r.out;
  EXPECT_EQ(r.err.find("notify"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("show main"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace bm
