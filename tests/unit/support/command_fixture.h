// A fresh database in temporary folders (the program's own place under them,
// so billowmere-cli sees the same data) and calls through dispatch_command,
// for tests of the commands that read logs, clients and presets.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "dates/clock.h"
#include "email/popup_queue.h"
#include "fakes/recording_desktop.h"
#include "json/json.h"
#include "store/database.h"
#include "store/sql.h"
#include "support/test_support.h"

namespace bm::testing {

// Gives each test fresh folders, a database made by db::init under app_data_dir, and a command
// context wired to the fixture's own queue, desktop and clock. Members are built in declaration
// order, so folders_ has already pointed the environment variables at its folders before SetUp
// opens the database.
class CommandFixture : public ::testing::Test {
 protected:
  void SetUp() override { open_database(db_, folders_.app_data_dir()); }

  // The call's answer: the JSON text, or "error: " and the error text.
  std::string call(std::string_view name, std::string_view args_json) {
    Result<json::Value> args = json::parse(args_json);
    if (!args) return "bad test arguments: " + args.error();
    CallArgs call_args{&*args, false};
    std::optional<Reply> reply = dispatch_command(ctx_, name, call_args);
    if (!reply) return "not handled";
    return reply->ok ? reply->body : "error: " + reply->body;
  }

  // Answers that are "error: …" or "not handled" are not JSON, so the test gets a failed
  // expectation showing the text and an empty json::Value.
  json::Value call_json(std::string_view name, std::string_view args_json) {
    std::string text = call(name, args_json);
    Result<json::Value> v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.value_or(json::Value());
  }

  void exec(const std::string& sql_text) {
    auto conn = db_.lock();
    Status done = sql::exec(conn, sql_text.c_str());
    // ASSERT_EQ only returns from exec, so the calling test keeps running after a failed
    // statement.
    ASSERT_EQ(done.error(), "") << sql_text;
  }

  int64_t last_id() {
    auto conn = db_.lock();
    return sqlite3_last_insert_rowid(conn);
  }

  int64_t add_client(std::string_view name, double target = 0) {
    auto conn = db_.lock();
    Result<sql::Stmt> s = sql::Stmt::prepare(conn, "INSERT INTO clients (name, weekly_target) VALUES (?1, ?2)");
    EXPECT_TRUE(s.ok()) << s.error();
    if (s) {
      EXPECT_EQ(s->bind(1, name).bind(2, target).run().error(), "");
    }
    // The id is read while the same connection lock that covered the insert is still held.
    return sqlite3_last_insert_rowid(conn);
  }

  int64_t add_preset(std::string_view name) {
    auto conn = db_.lock();
    Result<sql::Stmt> s = sql::Stmt::prepare(conn, "INSERT INTO internal_presets (name) VALUES (?1)");
    EXPECT_TRUE(s.ok()) << s.error();
    if (s) {
      EXPECT_EQ(s->bind(1, name).run().error(), "");
    }
    return sqlite3_last_insert_rowid(conn);
  }

  int64_t add_log(std::optional<int64_t> client, std::optional<int64_t> preset, std::string_view date,
                  double hours, std::string_view notes = "") {
    auto conn = db_.lock();
    Result<sql::Stmt> s =
        sql::Stmt::prepare(conn, "INSERT INTO logs (client_id, preset_id, date, hours, notes) VALUES (?1, ?2, ?3, ?4, ?5)");
    EXPECT_TRUE(s.ok()) << s.error();
    if (s) {
      EXPECT_EQ(s->bind(1, client).bind(2, preset).bind(3, date).bind(4, hours).bind(5, notes).run().error(), "");
    }
    return sqlite3_last_insert_rowid(conn);
  }

  // Sets the injected clock to a local date and time "YYYY-MM-DDTHH:MM:SS".
  void set_now(std::string_view local) {
    // On a parse failure the ASSERT returns from set_now and the clock keeps its previous time.
    Result<TimePoint> t = parse_local_datetime(local);
    ASSERT_TRUE(t.ok()) << local;
    clock_.set(*t);
  }

  TempFolders folders_;
  Database db_;
  PopupQueue queue_;
  RecordingDesktop desktop_;
  // Starts at the wall-clock time when the fixture is built, until set_now replaces it.
  FixedClock clock_{std::chrono::system_clock::now()};
  // Must stay declared after db_, queue_, desktop_ and clock_, because it is built from references
  // to them and members are initialized in declaration order.
  CommandContext ctx_{db_, queue_, desktop_, clock_};
};

}  // namespace bm::testing
