/*
 * Tests the get_app_settings and set_app_setting commands through the command fixture, along with
 * the get_setting helper, which reads one key and falls back to a given default. A fresh database
 * answers five default rows. Setting a key adds or replaces one row, matched by exact,
 * case-sensitive key. When the database fails, the commands answer an error text, or throw
 * FatalUnwind on a poisoned lock, while get_setting answers its fallback.
 */
#include "store/settings.h"

#include <gtest/gtest.h>

#include <map>

#include "fakes/poison.h"
#include "runtime/crash.h"
#include "support/command_fixture.h"

namespace bm {
namespace {

using Settings = testing::CommandFixture;

// Flattens a JSON object into a key-to-string map by taking each member's s() value.
std::map<std::string, std::string> as_map(const json::Value& v) {
  std::map<std::string, std::string> m;
  for (const auto& [k, val] : v.members()) m[std::string(k)] = val.s();
  return m;
}

// Compared whole against get_app_settings, so a new default would also change the member counts of
// 5 and 7 below.
const std::map<std::string, std::string> kDefaults = {
    {"work_start", "08:00"},        {"work_end", "17:00"},
    {"reminder_enabled", "true"},   {"email_notify_enabled", "true"},
    {"last_email_poll", "1970-01-01T00:00:00Z"}};

TEST_F(Settings, AFreshDatabaseAnswersTheFiveDefaults) {
  json::Value v = call_json("get_app_settings", "{}");
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v.members().size(), 5u);
  EXPECT_EQ(as_map(v), kDefaults);
  for (const auto& [k, val] : kDefaults) EXPECT_EQ(get_setting(db_, k, "fallback"), val);
}

TEST_F(Settings, SetAddsOrReplacesOneRow) {
  EXPECT_EQ(call("set_app_setting", R"({"key":"theme","value":"dark"})"), "null");
  EXPECT_EQ(call("set_app_setting", R"({"value":"light","key":"theme"})"), "null");
  EXPECT_EQ(call("set_app_setting", R"({"key":"work_start","value":""})"), "null");
  EXPECT_EQ(call("set_app_setting", R"({"key":"Reminder_enabled","value":"false"})"), "null");
  auto m = as_map(call_json("get_app_settings", "{}"));
  // 7 is the five defaults plus theme plus Reminder_enabled. The second theme write replaced the
  // first, and the capitalised key is a row of its own.
  EXPECT_EQ(m.size(), 7u);
  EXPECT_EQ(m["theme"], "light");
  EXPECT_EQ(m["work_start"], "");
  // A stored row wins over the default, even empty; keys differ by case.
  EXPECT_EQ(get_setting(db_, "work_start", "08:00"), "");
  EXPECT_EQ(get_setting(db_, "reminder_enabled", "x"), "true");
  EXPECT_EQ(get_setting(db_, "missing", "dflt"), "dflt");
}

TEST_F(Settings, TextsAreWrittenAsJsonStrings) {
  call("set_app_setting", "{\"key\":\"k\\\"\",\"value\":\"line\\nbreak \\u001b\"}");
  std::string text = call("get_app_settings", "{}");
  EXPECT_NE(text.find(R"("k\"":"line\nbreak \u001b")"), std::string::npos) << text;
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.find(' '), text.find(" \\u001b"));  // compact: no other blank
}

TEST_F(Settings, ArgumentsAreReadKeyFirst) {
  // Key is read before value, so with key missing the error names key even though value 1 is also
  // of the wrong type.
  EXPECT_EQ(call("set_app_setting", R"({"value":1})"),
            "error: invalid args `key` for command `set_app_setting`: command set_app_setting missing required key key");
  EXPECT_EQ(call("set_app_setting", R"({"key":"a","value":true})"),
            "error: invalid args `value` for command `set_app_setting`: invalid type: boolean `true`, expected a string");
}

TEST_F(Settings, UnreadableRowsAreLeftOutButAFailingStepIsAnError) {
  // A blob key stored as x'00' is skipped rather than failing the command, so only the defaults
  // remain.
  exec("INSERT INTO app_settings (key, value) VALUES (x'00', 'blob key');");
  auto m = as_map(call_json("get_app_settings", "{}"));
  EXPECT_EQ(m, kDefaults);

  // A step that fails part-way (here a function that raises on the third row)
  // is the database's error, not a shorter map.
  exec("DROP TABLE app_settings;"
       "CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
       "INSERT INTO kv VALUES ('a','1'),('b','2'),('c','3');"
       "CREATE VIEW app_settings AS SELECT key, CASE WHEN key = 'c' THEN json('not json') ELSE value END AS value FROM kv;");
  // json('not json') raises on row c only, after a and b were read. get_setting still finds a and
  // falls back for c.
  EXPECT_EQ(call("get_app_settings", "{}"), "error: malformed JSON");
  EXPECT_EQ(get_setting(db_, "a", "d"), "1");
  EXPECT_EQ(get_setting(db_, "c", "d"), "d");
}

TEST_F(Settings, DatabaseErrors) {
  exec("DROP TABLE app_settings;");
  EXPECT_EQ(call("get_app_settings", "{}"), "error: no such table: app_settings");
  EXPECT_EQ(call("set_app_setting", R"({"key":"a","value":"b"})"), "error: no such table: app_settings");
  // The missing table gives get_setting its fallback, not an error.
  EXPECT_EQ(get_setting(db_, "work_end", "17:00"), "17:00");
}

TEST_F(Settings, APoisonedLockDefaultsTheHelperButEndsTheCommands) {
  call("set_app_setting", R"({"key":"work_end","value":"18:00"})");
  EXPECT_EQ(get_setting(db_, "work_end", "17:00"), "18:00");
  FatalUnwindScope scope;
  fakes::poison(db_);
  // The stored 18:00 is no longer seen: the helper answers its fallback of 17:00.
  EXPECT_EQ(get_setting(db_, "work_end", "17:00"), "17:00");
  EXPECT_THROW(call("get_app_settings", "{}"), FatalUnwind);
  EXPECT_THROW(call("set_app_setting", R"({"key":"a","value":"b"})"), FatalUnwind);
}

}  // namespace
}  // namespace bm
