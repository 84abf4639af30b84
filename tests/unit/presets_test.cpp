/*
 * Tests the preset commands through the command fixture: each test calls a command by name with
 * JSON argument text and compares the exact answer text. It then reads the table back with a
 * single-value SQL query to check what was really stored. The tests cover creating, listing,
 * updating and deleting presets, and the argument errors the command frame reports. They also
 * cover how stored values of unusual types read back, and database failures up to a poisoned
 * handle, which makes a call throw a FatalUnwind instead of answering.
 */
#include <gtest/gtest.h>

#include "fakes/poison.h"
#include "runtime/crash.h"
#include "support/command_fixture.h"
#include "support/sql_text.h"

namespace bm {
namespace {

class Presets : public testing::CommandFixture {
 protected:
  // Runs one SQL query under the database lock and returns its single result as text, so a test
  // can check rows without going through the commands.
  std::string stored(const std::string& q) { return testing::query_one(db_.lock(), q); }
};

TEST_F(Presets, CreateListUpdateDelete) {
  // An empty table lists as an empty JSON array, not as null or an error.
  EXPECT_EQ(call("get_presets", "{}"), "[]");
  // The integer duration 1 comes back as 1.0, so the duration is written as a float; ids start at
  // 1.
  EXPECT_EQ(call("create_preset", R"({"data":{"name":"admin","default_duration":1,"default_note":"","auto_submit":true}})"),
            R"({"id":1,"name":"admin","default_duration":1.0,"default_note":"","auto_submit":true})");
  // data may also be a positional array, in the order name, duration, note, auto_submit.
  EXPECT_EQ(call("create_preset", R"({"data":["Zoom",0.25,"call",false]})"),
            R"({"id":2,"name":"Zoom","default_duration":0.25,"default_note":"call","auto_submit":false})");
  // Object fields may come in any order, and the unknown field "x" is ignored rather than refused.
  EXPECT_EQ(call("create_preset", R"({"data":{"auto_submit":false,"default_note":"b","default_duration":2,"name":"Billing","x":[]}})"),
            R"({"id":3,"name":"Billing","default_duration":2.0,"default_note":"b","auto_submit":false})");
  // auto_submit is stored as the integers 1 and 0; ordered by id this reads true, false, false.
  EXPECT_EQ(stored("SELECT group_concat(auto_submit) FROM (SELECT auto_submit FROM internal_presets ORDER BY id)"), "1,0,0");
  // The listing is sorted by name in byte order, where uppercase sorts before lowercase: "Billing"
  // < "Zoom" < "admin". That this is not an id order shows in the next test.
  EXPECT_EQ(call("get_presets", "{}"),
            R"([{"id":3,"name":"Billing","default_duration":2.0,"default_note":"b","auto_submit":false},)"
            R"({"id":2,"name":"Zoom","default_duration":0.25,"default_note":"call","auto_submit":false},)"
            R"({"id":1,"name":"admin","default_duration":1.0,"default_note":"","auto_submit":true}])");

  // An update replaces every field of the row and answers the record as stored.
  EXPECT_EQ(call("update_preset", R"({"id":2,"data":{"name":"Zoom","default_duration":0.5,"default_note":"","auto_submit":true}})"),
            R"({"id":2,"name":"Zoom","default_duration":0.5,"default_note":"","auto_submit":true})");
  EXPECT_EQ(stored("SELECT default_duration || '|' || default_note || '|' || auto_submit FROM internal_presets WHERE id=2"),
            "0.5||1");
  // Unknown ids: answered from the arguments, nothing changes.
  EXPECT_EQ(call("update_preset", R"({"id":9,"data":["Ghost",1,"",false]})"),
            R"({"id":9,"name":"Ghost","default_duration":1.0,"default_note":"","auto_submit":false})");
  // A delete answers null whether or not a row had that id.
  EXPECT_EQ(call("delete_preset", R"({"id":9})"), "null");
  // Still three rows: neither the update nor the delete of id 9 added or removed anything.
  EXPECT_EQ(stored("SELECT count(*) FROM internal_presets"), "3");

  // Called here with a client id, a preset id, a date and hours; this log points at preset 3.
  int64_t log = add_log(std::nullopt, 3, "2024-01-01", 1);
  EXPECT_EQ(call("delete_preset", R"({"id":3})"), "null");
  // Deleting the preset keeps the log and clears its preset_id to NULL instead of failing or
  // deleting the log.
  EXPECT_EQ(stored("SELECT ifnull(preset_id, 'NULL') FROM logs WHERE id=" + std::to_string(log)), "NULL");
  // The counter goes on above a deleted highest id.
  EXPECT_EQ(call_json("create_preset", R"({"data":["New",1,"",false]})").find("id")->u(), 4u);
}

TEST_F(Presets, ArgumentsThatTheFrameRefuses) {
  // Each refusal names the argument and the command, then gives the reason: here an integer where
  // a boolean is required.
  EXPECT_EQ(call("create_preset", R"({"data":{"name":"a","default_duration":1,"default_note":"","auto_submit":1}})"),
            "error: invalid args `data` for command `create_preset`: invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(call("create_preset", R"({"data":{"name":"a","default_duration":1,"auto_submit":true}})"),
            "error: invalid args `data` for command `create_preset`: missing field `default_note`");
  // Without an id the call is refused even though data is well formed.
  EXPECT_EQ(call("update_preset", R"({"data":["a",1,"",true]})"),
            "error: invalid args `id` for command `update_preset`: command update_preset missing required key id");
  // None of the refused calls stored a row.
  EXPECT_EQ(stored("SELECT count(*) FROM internal_presets"), "0");
}

TEST_F(Presets, StoredValuesAreReadByTheirRules) {
  // The raw insert stores values the commands would not write: an integer duration, auto_submit 2,
  // and the smallest 32-bit integer.
  exec("INSERT INTO internal_presets (name, default_duration, default_note, auto_submit) VALUES "
       "('two', CAST(3 AS INTEGER), '', 2), ('zero', 1.5, '', 0), ('neg', 1, '', -2147483648);");
  // Any nonzero auto_submit reads as true and 0 as false, and the integer duration 3 reads as 3.0.
  // Ids follow insert order, so the name order is 3, 1, 2.
  EXPECT_EQ(call("get_presets", "{}"),
            R"([{"id":3,"name":"neg","default_duration":1.0,"default_note":"","auto_submit":true},)"
            R"({"id":1,"name":"two","default_duration":3.0,"default_note":"","auto_submit":true},)"
            R"({"id":2,"name":"zero","default_duration":1.5,"default_note":"","auto_submit":false}])");

  struct Case {
    const char* insert;
    const char* error;
  };
  // Column indexes count from id at 0: name is 1, default_duration 2 and auto_submit 4. One bad
  // row fails the whole listing rather than being skipped. 2147483648 is one past the largest
  // 32-bit integer, so auto_submit is read as a 32-bit value.
  const Case cases[] = {
      {"('big', 1, '', 2147483648)", "Integer 2147483648 out of the 32-bit range at index: 4, name: auto_submit"},
      {"('t', 'long', '', 0)", "Invalid column type Text at index: 2, name: default_duration"},
      {"('t', 1, '', 'yes')", "Invalid column type Text at index: 4, name: auto_submit"},
      {"(x'00', 1, '', 0)", "Invalid column type Blob at index: 1, name: name"},
  };
  for (const Case& c : cases) {
    // Clearing the table first leaves one readable row plus the case's row, so the error can only
    // come from the case.
    exec("DELETE FROM internal_presets; INSERT INTO internal_presets (name, default_duration, default_note, auto_submit) "
         "VALUES ('fine', 1, '', 0), " + std::string(c.insert) + ";");
    EXPECT_EQ(call("get_presets", "{}"), std::string("error: ") + c.error) << c.insert;
  }
}

TEST_F(Presets, DatabaseErrorsAndAPoisonedHandle) {
  // Without the table, both reads and writes answer the database's own error text.
  exec("DROP TABLE internal_presets;");
  EXPECT_EQ(call("get_presets", "{}"), "error: no such table: internal_presets");
  EXPECT_EQ(call("update_preset", R"({"id":1,"data":["a",1,"",true]})"), "error: no such table: internal_presets");

  // The poisoned handle turns a read and a write alike into a thrown FatalUnwind, which
  // EXPECT_THROW catches while this scope is alive.
  FatalUnwindScope scope;
  fakes::poison(db_);
  EXPECT_THROW(call("get_presets", "{}"), FatalUnwind);
  EXPECT_THROW(call("create_preset", R"({"data":["a",1,"",true]})"), FatalUnwind);
}

}  // namespace
}  // namespace bm
