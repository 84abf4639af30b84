/*
 * Tests the log commands create_log, delete_log, delete_logs and update_log through the fixture's
 * call, which answers JSON text or an "error: " string, checking both the answer and the rows left
 * behind. stored runs one query and returns its single value, and ids turns the remaining ids into
 * ordered, comma-separated text. Cases cover argument decoding, foreign keys, id reuse, partial
 * batch deletes, triggers that abort a statement or spoil a read-back, and a poisoned handle.
 */
#include <gtest/gtest.h>

#include <regex>

#include "fakes/poison.h"
#include "runtime/crash.h"
#include "support/command_fixture.h"
#include "support/sql_text.h"

namespace bm {
namespace {

class Logs : public testing::CommandFixture {
 protected:
  std::string stored(const std::string& q) { return testing::query_one(db_.lock(), q); }
  // ifnull turns the NULL from group_concat over no rows into "", so an empty table compares equal
  // to "".
  std::string ids() { return stored("SELECT ifnull(group_concat(id, ','), '') FROM (SELECT id FROM logs ORDER BY id)"); }
};

// data may be an object or an array in field order (client, preset, date, hours, notes); date and
// hours are not validated, and integer 2 is stored as real and answered as 2.0.
TEST_F(Logs, CreateAnswersTheEntryAsReceived) {
  EXPECT_EQ(call("create_log", R"({"data":{"date":"2024-03-04","hours":2,"notes":""}})"),
            R"({"id":1,"client_id":null,"preset_id":null,"date":"2024-03-04","hours":2.0,"notes":""})");
  EXPECT_EQ(stored("SELECT typeof(client_id) || typeof(preset_id) || typeof(hours) || '|' || notes FROM logs"),
            "nullnullreal|");
  int64_t c = add_client("Acme");
  int64_t p = add_preset("Admin");
  EXPECT_EQ(call("create_log", "{\"data\":[" + std::to_string(c) + "," + std::to_string(p) +
                                   R"(,"not a date",-1.5,"n\"q"]})"),
            R"({"id":2,"client_id":1,"preset_id":1,"date":"not a date","hours":-1.5,"notes":"n\"q"})");
  std::string created = stored("SELECT created_at FROM logs WHERE id=2");
  EXPECT_TRUE(std::regex_match(created, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << created;
}

// Neither refused create leaves a row behind.
TEST_F(Logs, CreateRefusesAnUnknownClientOrPresetAndStoresNothing) {
  EXPECT_EQ(call("create_log", R"({"data":{"client_id":999,"date":"2024-03-04","hours":1,"notes":"x"}})"),
            "error: FOREIGN KEY constraint failed");
  EXPECT_EQ(call("create_log", R"({"data":{"preset_id":5,"date":"2024-03-04","hours":1,"notes":"x"}})"),
            "error: FOREIGN KEY constraint failed");
  EXPECT_EQ(ids(), "");
}

// Each error names the failing argument and the command, and nothing is stored.
TEST_F(Logs, ArgumentErrors) {
  EXPECT_EQ(call("create_log", R"({"data":{"hours":1}})"),
            "error: invalid args `data` for command `create_log`: missing field `date`");
  EXPECT_EQ(call("create_log", R"({"data":{"client_id":1.5,"date":"d","hours":1,"notes":""}})"),
            "error: invalid args `data` for command `create_log`: invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(call("delete_log", R"({"id":7.5})"),
            "error: invalid args `id` for command `delete_log`: invalid type: floating point `7.5`, expected i64");
  EXPECT_EQ(call("delete_logs", R"({"ids":[1,"2"]})"),
            "error: invalid args `ids` for command `delete_logs`: invalid type: string \"2\", expected i64");
  // The first argument that fails is the one reported.
  EXPECT_EQ(call("update_log", R"({"id":1,"notes":5})"),
            "error: invalid args `hours` for command `update_log`: command update_log missing required key hours");
  // Once hours is present, the next failing argument, notes, is the one reported.
  EXPECT_EQ(call("update_log", R"({"id":1,"hours":1,"notes":5})"),
            "error: invalid args `notes` for command `update_log`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(ids(), "");
}

// Deleting the highest id, 2, and creating again gives 3, so ids keep counting past deleted ones.
TEST_F(Logs, IdsAreNeverReused) {
  call("create_log", R"({"data":{"date":"d","hours":1,"notes":""}})");
  call("create_log", R"({"data":{"date":"d","hours":1,"notes":""}})");
  EXPECT_EQ(call("delete_log", R"({"id":2})"), "null");
  json::Value e = call_json("create_log", R"({"data":{"date":"d","hours":1,"notes":""}})");
  EXPECT_EQ(e.find("id")->u(), 3u);
}

// Deleting a log also removes its email_log_items rows, and an unknown id answers null rather than
// an error.
TEST_F(Logs, DeleteRemovesTheEmailItemsAndIgnoresUnknownIds) {
  int64_t id = add_log(std::nullopt, std::nullopt, "2024-01-01", 1);
  exec("INSERT INTO email_log_items (log_id, conversation_id, subject, sent_on, minutes_assigned) VALUES (" +
       std::to_string(id) + ", 'c', 's', 't', 15);");
  EXPECT_EQ(call("delete_log", "{\"id\":" + std::to_string(id) + "}"), "null");
  EXPECT_EQ(stored("SELECT count(*) FROM email_log_items"), "0");
  EXPECT_EQ(call("delete_log", R"({"id":12345})"), "null");
}

// Ids are deleted one at a time in list order: an empty list does nothing, unknown ids are
// skipped, and a failure stops the batch without undoing earlier deletes.
TEST_F(Logs, DeleteManyInOrderKeepingWhatWentBeforeAFailure) {
  for (int i = 0; i < 5; ++i) add_log(std::nullopt, std::nullopt, "2024-01-01", 1);
  EXPECT_EQ(call("delete_logs", R"({"ids":[]})"), "null");
  EXPECT_EQ(ids(), "1,2,3,4,5");
  EXPECT_EQ(call("delete_logs", R"({"ids":[1,99,2]})"), "null");
  EXPECT_EQ(ids(), "3,4,5");
  exec("CREATE TRIGGER keep_four BEFORE DELETE ON logs WHEN old.id = 4 BEGIN SELECT RAISE(ABORT, 'log 4 is kept'); END;");
  EXPECT_EQ(call("delete_logs", R"({"ids":[3,4,5]})"), "error: log 4 is kept");
  EXPECT_EQ(ids(), "4,5");  // 3 stays deleted, 5 was not tried
}

// Only date, hours and notes change; client, preset and the forced created_at stay as they were.
TEST_F(Logs, UpdateChangesHoursNotesAndDateOnly) {
  int64_t c = add_client("Acme");
  int64_t p = add_preset("Admin");
  int64_t id = add_log(c, p, "2024-01-01", 1, "old");
  exec("UPDATE logs SET created_at = '2000-01-01 00:00:00';");
  EXPECT_EQ(call("update_log", "{\"date\":\"2024-13-45\",\"notes\":\"new\",\"hours\":3,\"id\":" + std::to_string(id) + "}"),
            R"({"id":1,"client_id":1,"preset_id":1,"date":"2024-13-45","hours":3.0,"notes":"new"})");
  EXPECT_EQ(stored("SELECT created_at FROM logs"), "2000-01-01 00:00:00");
}

// An unknown id gives the no-rows error and leaves the existing row untouched.
TEST_F(Logs, UpdateOfAnUnknownIdAnswersNoRows) {
  add_log(std::nullopt, std::nullopt, "2024-01-01", 1, "keep");
  EXPECT_EQ(call("update_log", R"({"id":77,"hours":1,"notes":"x","date":"d"})"), "error: Query returned no rows");
  EXPECT_EQ(stored("SELECT notes FROM logs"), "keep");
}

// The trigger writes a blob into notes, so reading the row back fails at column 5 while the update
// itself is kept.
TEST_F(Logs, AFailedReadBackKeepsTheUpdate) {
  int64_t id = add_log(std::nullopt, std::nullopt, "2024-01-01", 1, "old");
  exec("CREATE TRIGGER spoil AFTER UPDATE OF hours ON logs BEGIN UPDATE logs SET notes = x'00' WHERE id = new.id; END;");
  EXPECT_EQ(call("update_log", "{\"id\":" + std::to_string(id) + ",\"hours\":4.5,\"notes\":\"n\",\"date\":\"d\"}"),
            "error: Invalid column type Blob at index: 5, name: notes");
  EXPECT_EQ(stored("SELECT hours || '|' || date FROM logs"), "4.5|d");
}

// Each command, even delete_logs with an empty list, must end fatally with "DB lock poisoned", so
// the lock is taken before the arguments are acted on.
TEST_F(Logs, APoisonedHandleIsFatalForEveryCommand) {
  FatalUnwindScope scope;
  fakes::poison(db_);
  const std::pair<const char*, const char*> calls[] = {
      {"create_log", R"({"data":{"date":"d","hours":1,"notes":""}})"},
      {"delete_log", R"({"id":1})"},
      {"delete_logs", R"({"ids":[]})"},
      {"update_log", R"({"id":1,"hours":1,"notes":"x","date":"d"})"},
  };
  for (auto [name, args] : calls) {
    try {
      call(name, args);
      // Reached only if call returned instead of ending fatally.
      ADD_FAILURE() << name << " answered";
    } catch (const FatalUnwind& u) {
      EXPECT_EQ(u.message.value_or(""), "DB lock poisoned") << name;
    }
  }
}

}  // namespace
}  // namespace bm
