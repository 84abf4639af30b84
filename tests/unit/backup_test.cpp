/*
 * Exercises the backup commands export_data and import_data through two entries: the JSON command
 * call and the router's byte call, chosen by the test parameter. Backup wraps CommandFixture with
 * helpers that call each command and unwrap its answer into comparable text, plus query and
 * snapshot helpers that print table rows so a test can prove the database did or did not change.
 * The export tests pin the exact file text, the exported_at offsets under set time zones, and how
 * stored values of unexpected types are written. The import tests cover table order, id counters,
 * duplicate rows, per-field type errors with positions, malformed files, nesting limits and
 * rollback on any failure. BackupBytes checks how the byte entry turns raw bytes into text, and
 * BackupDiskSpace runs imports under a VFS with a byte budget to check a full disk.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/router.h"
#include "config/app_context.h"
#include "support/budget_vfs.h"
#include "support/command_fixture.h"
#include "support/fixture_assets.h"

namespace bm {
namespace {

using namespace std::chrono;
using testing::CommandFixture;

// The process's time zone, for the offset written into exported_at.
class ScopedTz {
 public:
  // Remembers any existing TZ before overriding it. tzset makes the C library reread TZ at once,
  // so local-time conversions during the test use the new zone.
  explicit ScopedTz(const char* tz) {
    const char* old = getenv("TZ");
    if (old) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Puts back the saved zone, or unsets TZ if there was none, so later tests do not inherit this
  // one.
  ~ScopedTz() {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // Stays empty when TZ was unset at construction, which tells the destructor to unset rather than
  // restore it.
  std::optional<std::string> saved_;
};

// Builds a UTC time point from a calendar day plus an offset from midnight, converted to the
// system clock's duration.
TimePoint utc(sys_days day, nanoseconds since_midnight) {
  return TimePoint(duration_cast<system_clock::duration>(day.time_since_epoch() + since_midnight));
}

// Writes text as a JSON string literal, used to embed a whole backup file as the "content"
// argument.
std::string quoted(std::string_view text) {
  std::string s;
  json::write_string(s, text);
  return s;
}

// The two ways a backup reaches the commands: the JSON call with the file as
// one string, and the router's call of bytes (as the pages and billowmere-cli
// make it) with the file as it is.
enum class Entry { Json, Bytes };

class Backup : public CommandFixture, public ::testing::WithParamInterface<Entry> {
 protected:
  // The call through the router's byte entry: the answer's text, or "error: "
  // and the error text; `bytes` tells whether an answer is to be taken as the
  // file itself.
  std::string bytes_call(std::string_view name, std::string payload, bool bytes) {
    // A fresh router is built for each call, from the fixture's app context and command context.
    // The caller is the main window on the settings page.
    const bridge::Router router(app_, ctx_, nullptr);
    const bridge::BytesReply r =
        router.call_bytes(bridge::Caller{"main", "billowmere://localhost/settings/"}, name, std::move(payload));
    // A failed reply becomes "error: " plus its body, the same shape call() produces, so one
    // expectation fits both entries.
    if (!r.reply.ok) return "error: " + r.reply.body;
    // Export must flag its reply as raw bytes, since its answer is the file. Import must not,
    // since its answer is JSON.
    EXPECT_EQ(r.bytes, bytes) << name;
    return r.reply.body;
  }

  // export_data's answer for these arguments, through the entry under test.
  std::string export_call(std::string_view args_json) {
    // The byte entry takes the arguments object as its payload. The JSON entry takes it as command
    // arguments.
    if (GetParam() == Entry::Bytes) return bytes_call("export_data", std::string(args_json), true);
    return call("export_data", args_json);
  }

  // The backup text, or "error: " and the error text.
  std::string export_text(std::string_view local_prefs = "null") {
    std::string body = export_call("{\"localPrefs\":" + std::string(local_prefs) + "}");
    // The byte entry's body is already the file text. The JSON entry answers with a JSON string
    // that must be unwrapped. Error strings pass through either way.
    if (GetParam() == Entry::Bytes || body.rfind("error: ", 0) == 0) return body;
    Result<json::Value> v = json::parse(body);
    if (!v || !v->is_string()) return "answer is not a JSON string: " + body;
    return std::string(v->s());
  }

  json::Value export_json(std::string_view local_prefs = "null") {
    std::string text = export_text(local_prefs);
    Result<json::Value> v = json::parse(text);
    EXPECT_TRUE(v.ok()) << v.error() << "\n" << text;
    // On a parse failure the test is marked failed, and an empty Value is returned so the caller
    // can go on.
    return v.value_or(json::Value());
  }

  std::string import_text(std::string_view content) {
    // The byte entry sends the file's bytes as they are. The JSON entry wraps them as a string in
    // {"content": ...}.
    if (GetParam() == Entry::Bytes) return bytes_call("import_data", std::string(content), false);
    return call("import_data", "{\"content\":" + quoted(content) + "}");
  }

  // Every row, "a|b" lines; on the fixture's database unless another is named.
  std::string query(const std::string& sql_text, Database* other = nullptr) {
    // Each row becomes columns joined by "|" with a closing newline, and SQL NULL prints as
    // "NULL". A query with no rows gives "".
    auto conn = (other ? *other : db_).lock();
    Result<sql::Stmt> prepared = sql::Stmt::prepare(conn, sql_text);
    EXPECT_TRUE(prepared.ok()) << prepared.error();
    if (!prepared) return {};
    sql::Stmt& s = *prepared;
    std::string out;
    // Reading stops at the first step that either has no row or fails.
    while (s.step().value_or(false)) {
      for (int c = 0; c < sqlite3_column_count(s.get()); ++c) {
        if (c) out += '|';
        out += s.col_null(c) ? "NULL" : s.col_text(c);
      }
      out += '\n';
    }
    return out;
  }

  std::string sequences(Database* other = nullptr) {
    return query("SELECT name, seq FROM sqlite_sequence ORDER BY name", other);
  }

  // Every table's rows and the id counters, to show that nothing changed.
  std::string snapshot(Database* other = nullptr) {
    // Rows are ordered by id, and settings by key, so two snapshots compare equal only when
    // contents match. Including sqlite_sequence also compares the id counters.
    std::string s;
    for (const char* t : {"clients", "internal_presets", "note_templates", "logs", "email_log_items",
                          "dismissed_items"})
      s += std::string(t) + ":\n" + query(std::string("SELECT * FROM ") + t + " ORDER BY id", other);
    s += "app_settings:\n" + query("SELECT key, value FROM app_settings ORDER BY key", other);
    s += "sqlite_sequence:\n" + sequences(other);
    return s;
  }

  // Adds 2 clients, 2 presets, 2 templates, 3 logs, 2 email items and 2 dismissed items. It also
  // changes work_start and adds one extra setting. Later counts such as "logs|3" rely on these
  // numbers.
  void populate() {
    exec("INSERT INTO clients (name, nicknames, weekly_target, sf_url, domain_match, color) VALUES "
         "('Acme', '[\"A\",\"B\"]', 37.5, 'https://sf.example/1', 'acme.com', '#ff0000'),"
         "('Globex', '[]', 10, NULL, NULL, NULL)");
    exec("INSERT INTO internal_presets (name, default_duration, auto_submit, default_note) VALUES "
         "('Admin', 0.5, 1, 'paperwork'), ('Training', 2, 0, '')");
    exec("INSERT INTO note_templates (content, shortcode) VALUES ('Weekly sync', '/ws'), ('No code', NULL)");
    exec("INSERT INTO logs (client_id, preset_id, date, hours, notes, created_at) VALUES "
         "(1, NULL, '2026-03-02', 1, 'call', '2026-03-02 09:00:00'),"
         "(NULL, 1, '2026-03-03', 0.25, '', '2026-03-03 10:00:00'),"
         "(2, NULL, '2026-03-04', 7.75, 'line' || char(10) || 'two', '2026-03-04 11:00:00')");
    exec("INSERT INTO email_log_items (log_id, conversation_id, subject, sent_on, minutes_assigned) VALUES "
         "(1, 'c-1', 'Re: plan', '2026-03-02T08:00:00', 15), (1, 'c-2', 'Fwd: x', '2026-03-02T08:30:00', 45)");
    exec("INSERT INTO dismissed_items (item_type, item_key, dismissed_at) VALUES "
         "('email', 'c-9', '2026-03-01 12:00:00'), ('calendar', 'ev-1', '2026-03-01 13:00:00')");
    exec("UPDATE app_settings SET value = '09:00' WHERE key = 'work_start'");
    exec("INSERT INTO app_settings VALUES ('custom', 'x')");
  }

  // Commands under test run with the app context built from the fixture page set.
  const config::AppContext app_ = config::build_app_context(assets::fixture_pages());

  // A minimal valid file whose members can be swapped for the case at hand.
  static std::string file(std::string_view version = "1", std::string_view extra = "") {
    // Produces a valid file holding all eleven members with empty tables. The version text is
    // substituted as given, and extra is inserted just before the closing brace.
    return "{\"zyl_version\":" + std::string(version) +
           ",\"app\":\"Billowmere\",\"exported_at\":\"t\",\"clients\":[],\"presets\":[],\"templates\":[],"
           "\"logs\":[],\"email_log_items\":[],\"dismissed_items\":[],\"app_settings\":{},\"local_prefs\":null" +
           std::string(extra) + "}";
  }
};

// ---- export ----

TEST_P(Backup, ExportWritesTheExactFileText) {
  ScopedTz tz("XXX-1");  // one hour east of UTC, no daylight saving
  // 13:05:09.1234567 UTC shifted one hour east gives the expected 14:05:09.123456700+01:00, with
  // all nine fraction digits because the last ones are not zero.
  clock_.set(utc(sys_days{2026y / 3 / 2}, 13h + 5min + 9s + 123456700ns));
  // Clearing the default settings leaves work_start as the only member of app_settings in the
  // expected text.
  exec("DELETE FROM app_settings");
  exec("INSERT INTO app_settings VALUES ('work_start', '08:00')");
  exec("INSERT INTO clients (name, nicknames, weekly_target, sf_url, domain_match, color) "
       "VALUES ('Acme \"Co\"', '[\"A\",\"B\"]', 40, NULL, 'acme.com', '#ff0000')");
  exec("INSERT INTO internal_presets (name, default_duration, auto_submit, default_note) "
       "VALUES ('Admin', 0.5, 1, 'tab' || char(9) || 'here')");
  exec("INSERT INTO note_templates (content, shortcode) VALUES ('Line1' || char(10) || 'Line2' || char(27), NULL)");
  exec("INSERT INTO logs (client_id, preset_id, date, hours, notes, created_at) "
       "VALUES (1, NULL, '2026-03-02', 1, 'Café ✓ a/b\\c', '2026-03-02 10:00:00')");
  exec("INSERT INTO email_log_items (log_id, conversation_id, subject, sent_on, minutes_assigned) "
       "VALUES (1, 'conv-1', 'Re: x', '2026-03-02T09:00:00', 15)");
  exec("INSERT INTO dismissed_items (item_type, item_key, dismissed_at) VALUES ('email', 'k1', '2026-03-01 08:00:00')");

  // Pins the layout: two-space indentation, top-level members in a fixed order, row members sorted
  // by name, integral REAL values such as 40 written as 40.0, control characters escaped, and
  // non-ASCII text and "/" left as they are.
  EXPECT_EQ(export_text(R"({"hideWeekends":true,"copyIncludesHours":false})"),
            R"({
  "zyl_version": 1,
  "app": "Billowmere",
  "exported_at": "2026-03-02T14:05:09.123456700+01:00",
  "clients": [
    {
      "color": "#ff0000",
      "domain_match": "acme.com",
      "id": 1,
      "name": "Acme \"Co\"",
      "nicknames": "[\"A\",\"B\"]",
      "sf_url": null,
      "weekly_target": 40.0
    }
  ],
  "presets": [
    {
      "auto_submit": 1,
      "default_duration": 0.5,
      "default_note": "tab\there",
      "id": 1,
      "name": "Admin"
    }
  ],
  "templates": [
    {
      "content": "Line1\nLine2\u001b",
      "id": 1,
      "shortcode": null
    }
  ],
  "logs": [
    {
      "client_id": 1,
      "created_at": "2026-03-02 10:00:00",
      "date": "2026-03-02",
      "hours": 1.0,
      "id": 1,
      "notes": "Café ✓ a/b\\c",
      "preset_id": null
    }
  ],
  "email_log_items": [
    {
      "conversation_id": "conv-1",
      "id": 1,
      "log_id": 1,
      "minutes_assigned": 15,
      "sent_on": "2026-03-02T09:00:00",
      "subject": "Re: x"
    }
  ],
  "dismissed_items": [
    {
      "dismissed_at": "2026-03-01 08:00:00",
      "id": 1,
      "item_key": "k1",
      "item_type": "email"
    }
  ],
  "app_settings": {
    "work_start": "08:00"
  },
  "local_prefs": {
    "copyIncludesHours": false,
    "hideWeekends": true
  }
})");
}

// Each empty table is written as "[]" on its key's line, and local_prefs null comes last.
TEST_P(Backup, FreshDatabaseExportsEmptyArraysAndTheDefaultSettings) {
  std::string text = export_text();
  for (const char* key : {"clients", "presets", "templates", "logs", "email_log_items", "dismissed_items"})
    EXPECT_NE(text.find("\n  \"" + std::string(key) + "\": [],\n"), std::string::npos) << key << "\n" << text;
  EXPECT_TRUE(text.ends_with("\n  \"local_prefs\": null\n}")) << text;

  json::Value v = export_json();
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.members()) keys.emplace_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"zyl_version", "app", "exported_at", "clients", "presets", "templates",
                                            "logs", "email_log_items", "dismissed_items", "app_settings",
                                            "local_prefs"}));
  const json::Value* settings = v.find("app_settings");
  ASSERT_NE(settings, nullptr);
  // A fresh database holds exactly the five default settings checked below.
  EXPECT_EQ(settings->members().size(), 5u);
  EXPECT_EQ(settings->find("work_start")->s(), "08:00");
  EXPECT_EQ(settings->find("work_end")->s(), "17:00");
  EXPECT_EQ(settings->find("reminder_enabled")->s(), "true");
  EXPECT_EQ(settings->find("email_notify_enabled")->s(), "true");
  EXPECT_EQ(settings->find("last_email_poll")->s(), "1970-01-01T00:00:00Z");
}

// Fraction digits come in groups of 3, 6 or 9, as few as the value needs, and none when it is
// zero. In a POSIX TZ the sign counts west, so "XXX+5:30" turns 02:00 UTC into 20:30 on the
// previous day at -05:30.
TEST_P(Backup, ExportedAtShowsTheFractionOnlyAsFarAsNeededAndTheLocalOffset) {
  struct Case {
    const char* tz;
    nanoseconds since_midnight;
    const char* expected;
  };
  const Case cases[] = {
      {"UTC0", 9h + 30min, "2026-03-02T09:30:00+00:00"},
      {"UTC0", 9h + 30min + 120ms, "2026-03-02T09:30:00.120+00:00"},
      {"UTC0", 9h + 30min + 123456us, "2026-03-02T09:30:00.123456+00:00"},
      {"UTC0", 9h + 30min + 100ns, "2026-03-02T09:30:00.000000100+00:00"},
      {"XXX+5:30", 2h, "2026-03-01T20:30:00-05:30"},
      {"XXX-14", 12h + 1s, "2026-03-03T02:00:01+14:00"},
  };
  for (const Case& c : cases) {
    ScopedTz tz(c.tz);
    clock_.set(utc(sys_days{2026y / 3 / 2}, c.since_midnight));
    json::Value v = export_json();
    ASSERT_NE(v.find("exported_at"), nullptr);
    EXPECT_EQ(v.find("exported_at")->s(), c.expected) << c.tz;
  }
}

TEST_P(Backup, RowMembersFollowTheStoredValueNotTheDeclaredType) {
  // Values of a type other than the column's: SQLite keeps what it cannot convert.
  exec("INSERT INTO clients (name, nicknames, weekly_target) VALUES ('A', '[]', 'lots')");
  exec("INSERT INTO internal_presets (name, default_duration, auto_submit) VALUES ('P', 3, 2.5)");
  exec("INSERT INTO note_templates (content, shortcode) VALUES (X'0102', 12)");
  // The product overflows to infinity, which SQLite stores as a REAL; the export writes it as
  // null.
  exec("INSERT INTO logs (client_id, date, hours, notes) VALUES (NULL, '2026-01-01', 1e300 * 1e300, 'x')");
  // Stores bytes that are not valid UTF-8 as text. The export must repair them rather than fail.
  exec("INSERT INTO logs (client_id, date, hours, notes) VALUES (NULL, '2026-01-02', 2.5e-7, CAST(X'41FF42' AS TEXT))");
  json::Value v = export_json();
  const json::Value& client = v.find("clients")->items().at(0);
  EXPECT_EQ(client.find("weekly_target")->kind(), json::Kind::String);
  EXPECT_EQ(client.find("weekly_target")->s(), "lots");
  const json::Value& preset = v.find("presets")->items().at(0);
  EXPECT_EQ(preset.find("default_duration")->kind(), json::Kind::Float);  // REAL affinity made it 3.0
  EXPECT_EQ(preset.find("auto_submit")->kind(), json::Kind::Float);
  EXPECT_EQ(preset.find("auto_submit")->f(), 2.5);
  const json::Value& tmpl = v.find("templates")->items().at(0);
  EXPECT_TRUE(tmpl.find("content")->is_null());     // a blob
  EXPECT_EQ(tmpl.find("shortcode")->s(), "12");       // TEXT affinity made it text
  EXPECT_TRUE(v.find("logs")->items().at(0).find("hours")->is_null());  // infinite
  EXPECT_EQ(v.find("logs")->items().at(1).find("notes")->s(), "A\xEF\xBF\xBD" "B");  // not UTF-8

  std::string text = export_text();
  // In the text form, an integral REAL keeps ".0", and a small REAL is written in exponent form.
  EXPECT_NE(text.find("\"default_duration\": 3.0,"), std::string::npos);
  EXPECT_NE(text.find("\"hours\": 2.5e-7,"), std::string::npos);
  EXPECT_NE(text.find("\"hours\": null,"), std::string::npos);
}

TEST_P(Backup, LocalPrefsOfEveryKindAreWrittenWithObjectsSorted) {
  // The duplicate key "d" keeps its last value, 2. Objects are sorted at every depth, while arrays
  // keep their order.
  std::string text = export_text(R"({"z":[{"b":1,"a":[]},{}],"a":{"y":null,"x":-2,"w":"s"},"m":1.5,"d":1,"d":2})");
  std::string tail = text.substr(text.find("\"local_prefs\""));
  EXPECT_EQ(tail, R"("local_prefs": {
    "a": {
      "w": "s",
      "x": -2,
      "y": null
    },
    "d": 2,
    "m": 1.5,
    "z": [
      {
        "a": [],
        "b": 1
      },
      {}
    ]
  }
})");
  // Scalars and empty containers are written as they were given. The 20-digit integer keeps all
  // its digits.
  for (const char* prefs : {"null", "true", "\"text\"", "[]", "{}", "12345678901234567890"}) {
    std::string t = export_text(prefs);
    EXPECT_EQ(t.substr(t.find("\"local_prefs\"")), std::string("\"local_prefs\": ") + prefs + "\n}");
  }
}

// The localPrefs key is required; an empty arguments object fails with an error naming it.
TEST_P(Backup, ExportNeedsTheLocalPrefsArgument) {
  EXPECT_EQ(export_call("{}"),
            "error: invalid args `localPrefs` for command `export_data`: command export_data missing required key "
            "localPrefs");
}

// Export keeps only settings rows whose key and value are both valid UTF-8 text, and the rest of
// the file is still written.
TEST_P(Backup, SettingsRowThatIsNotTwoTextsIsLeftOut) {
  populate();
  // Taken before the unreadable rows go in, this is exactly the set the export must keep.
  const std::string readable = query("SELECT key, value FROM app_settings ORDER BY key");
  // Rows only another program writes: a blob or text that is not UTF-8, as key or as value.
  exec("INSERT INTO app_settings VALUES ('blob', X'00')");
  exec("INSERT INTO app_settings VALUES ('bad utf-8', CAST(X'41FF' AS TEXT))");
  exec("INSERT INTO app_settings VALUES (X'6B', 'blob key')");
  exec("INSERT INTO app_settings VALUES (CAST(X'FF' AS TEXT), 'bad key')");
  exec("INSERT INTO app_settings VALUES (NULL, 'null key')");
  json::Value v = export_json();
  const json::Value* settings = v.find("app_settings");
  ASSERT_NE(settings, nullptr);
  std::vector<std::string> lines;  // the members come in no defined order
  for (const auto& [key, value] : settings->members())
    lines.push_back(std::string(key) + "|" + std::string(value.s()) + "\n");
  std::sort(lines.begin(), lines.end());
  std::string kept;
  for (const std::string& line : lines) kept += line;
  EXPECT_EQ(kept, readable);
  EXPECT_NE(readable.find("work_start|09:00"), std::string::npos);
  EXPECT_EQ(v.find("logs")->items().size(), 3u);  // the rest of the file is whole
}

// The export either returns a whole file or fails. It never returns a file with one table cut
// short.
TEST_P(Backup, ExportFailsRatherThanCutATableShort) {
  populate();

  {  // a table that exists but cannot be read
    auto conn = db_.lock();
    sqlite3_set_authorizer(
        conn,
        [](void*, int action, const char* table, const char*, const char*, const char*) {
          // Denies reads of note_templates only, so the error must name that table's first column
          // read.
          return action == SQLITE_READ && table && std::string_view(table) == "note_templates" ? SQLITE_DENY
                                                                                                : SQLITE_OK;
        },
        nullptr);
  }
  EXPECT_EQ(export_text(), "error: access to note_templates.id is prohibited");
  {
    auto conn = db_.lock();
    sqlite3_set_authorizer(conn, nullptr, nullptr);
  }

  // A reading error: at the first statement, and half-way through the export
  // (the whole export takes `total` progress calls).
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
       "INSERT INTO logs (client_id, date, hours, notes) SELECT 1, '2026-02-01', 1, 'bulk' FROM n");
  // Static because the progress callback must be a lambda with no captures, so that it converts to
  // a plain function pointer.
  static int calls;
  // Sets how many more progress calls may pass; once the count runs out, the handler's nonzero
  // return interrupts the statement in progress.
  auto install = [&](int budget) {
    calls = budget;
    auto conn = db_.lock();
    // SQLite calls the handler about every 100 virtual machine instructions.
    sqlite3_progress_handler(conn, 100, [](void*) { return calls-- > 0 ? 0 : 1; }, nullptr);
  };
  install(1 << 30);
  ASSERT_EQ(export_text().rfind("{", 0), 0u);
  // The budget minus what is left gives the number of progress calls one whole export needs. The
  // 2000 bulk logs make that large enough to split in half.
  const int total = (1 << 30) - calls;
  ASSERT_GT(total, 100);
  // A budget of 0 fails at the first statement, and total / 2 fails part way through the export.
  for (int budget : {0, total / 2}) {
    install(budget);
    std::string text = export_text();
    EXPECT_EQ(text.substr(0, 40), "error: interrupted") << budget;
  }
  {
    auto conn = db_.lock();
    sqlite3_progress_handler(conn, 0, nullptr, nullptr);
  }
  // Once the handler is removed, the export succeeds again with all 2003 logs: the 3 from populate
  // plus the 2000 added above.
  EXPECT_EQ(export_json().find("logs")->items().size(), 2003u);
}

// A missing data table is written as an empty array, but a missing app_settings table fails the
// whole export.
TEST_P(Backup, MissingDataTableGivesAnEmptyArrayButMissingSettingsFail) {
  populate();
  exec("DROP TABLE email_log_items");
  json::Value v = export_json();
  EXPECT_TRUE(v.find("email_log_items")->items().empty());
  EXPECT_EQ(v.find("logs")->items().size(), 3u);
  EXPECT_EQ(v.find("dismissed_items")->items().size(), 2u);
  exec("DROP TABLE app_settings");
  EXPECT_EQ(export_text(), "error: no such table: app_settings");
}

// ---- import ----

TEST_P(Backup, RoundTripRestoresEveryRowAndSetting) {
  populate();
  json::Value before = export_json(R"({"hideWeekends":true,"copyIncludesHours":true})");
  std::string text = export_text(R"({"hideWeekends":true,"copyIncludesHours":true})");

  // Change everything after the export.
  exec("DELETE FROM logs WHERE id = 3");
  exec("INSERT INTO clients (name) VALUES ('Later')");
  exec("UPDATE internal_presets SET name = 'Changed'");
  exec("DELETE FROM dismissed_items");
  exec("UPDATE app_settings SET value = 'false' WHERE key = 'reminder_enabled'");
  exec("INSERT INTO app_settings VALUES ('extra', 'y')");

  // The import must leave the connection's cache_size as it was before the import.
  const std::string cache_size = query("PRAGMA cache_size");
  // The answer carries the file's local_prefs with their keys sorted.
  EXPECT_EQ(import_text(text), R"({"local_prefs":{"copyIncludesHours":true,"hideWeekends":true}})");
  EXPECT_EQ(query("PRAGMA cache_size"), cache_size);  // the connection's own setting is back

  json::Value after = export_json(R"({"hideWeekends":true,"copyIncludesHours":true})");
  // Each member is compared through a sorted serialisation, so the order of members inside a row
  // does not matter.
  for (const char* key : {"clients", "presets", "templates", "logs", "email_log_items", "dismissed_items",
                          "local_prefs"}) {
    std::string a, b;
    json::write_value_sorted(a, *before.find(key));
    json::write_value_sorted(b, *after.find(key));
    EXPECT_EQ(a, b) << key;
  }
  std::string sa, sb;
  json::write_value_sorted(sa, *before.find("app_settings"));
  json::write_value_sorted(sb, *after.find("app_settings"));
  EXPECT_EQ(sa, sb);
  // The setting added after the export is gone, because import replaces all settings.
  EXPECT_EQ(query("SELECT value FROM app_settings WHERE key = 'extra'"), "");
  // Counters return to the largest imported ids. The 'Later' client, which took id 3 after the
  // export, leaves clients at 2.
  EXPECT_EQ(sequences(),
            "clients|2\ndismissed_items|2\nemail_log_items|2\ninternal_presets|2\nlogs|3\nnote_templates|2\n");
}

TEST_P(Backup, TablesLoadInTheirOwnOrderWhateverOrderTheFileHoldsThemIn) {
  // Every table after the ones its rows refer to, the settings between them,
  // and names that only look like the file's keys inside the rows.
  std::string content = R"({"local_prefs":{"logs":[]},"dismissed_items":[{"id":4,"item_type":"email",
    "item_key":"clients","dismissed_at":"d"}],"email_log_items":[{"id":2,"log_id":7,"conversation_id":"c",
    "subject":"logs","sent_on":"t","minutes_assigned":5}],"app_settings":{"clients":"[]","work_start":"07:00"},
    "logs":[{"id":7,"client_id":3,"preset_id":5,"date":"2026-01-01","hours":1,"notes":"","created_at":"c"}],
    "templates":[{"id":6,"content":"presets"}],"presets":[{"id":5,"name":"P","default_duration":1}],
    "clients":[{"id":3,"name":"C","nicknames":"[\"logs\"]"}],"exported_at":"y","app":"x","zyl_version":1})";
  // The answer still returns local_prefs as given, even though it holds a key named like a table.
  EXPECT_EQ(import_text(content), R"({"local_prefs":{"logs":[]}})");
  // Unlisted columns take their defaults, such as weekly_target 0.0 and auto_submit 0. Every
  // counter equals its table's largest imported id, and settings hold only the file's two keys.
  EXPECT_EQ(snapshot(),
            "clients:\n3|C|[\"logs\"]|0.0|NULL|NULL|NULL\ninternal_presets:\n5|P|1.0|0|\nnote_templates:\n6|presets|NULL\n"
            "logs:\n7|3|5|2026-01-01|1.0||c\nemail_log_items:\n2|7|c|logs|t|5\n"
            "dismissed_items:\n4|email|clients|d\napp_settings:\nclients|[]\nwork_start|07:00\n"
            "sqlite_sequence:\nclients|3\ndismissed_items|4\nemail_log_items|2\ninternal_presets|5\nlogs|7\n"
            "note_templates|6\n");
}

// After an import, each table's counter is the largest id in the file for that table.
TEST_P(Backup, IdCountersFollowTheLargestImportedId) {
  populate();
  std::string content = R"({"zyl_version":1,"app":"x","exported_at":"y",
    "clients":[{"id":5,"name":"Five","nicknames":"[]","weekly_target":1,"sf_url":null,"domain_match":null,"color":null},
               {"id":9,"name":"Nine","nicknames":"[]","weekly_target":1,"sf_url":null,"domain_match":null,"color":null}],
    "presets":[],"templates":[],"logs":[],"email_log_items":[],"dismissed_items":[],
    "app_settings":{"work_start":"07:00"},"local_prefs":null})";
  EXPECT_EQ(import_text(content), R"({"local_prefs":null})");
  // Only clients has a counter row, since every other table was emptied.
  EXPECT_EQ(sequences(), "clients|9\n");
  EXPECT_EQ(query("SELECT key, value FROM app_settings"), "work_start|07:00\n");

  json::Value created = call_json("create_client", R"({"data":{"name":"New","nicknames":[],"weekly_target":0,
      "sf_url":null,"domain_match":null,"color":null}})");
  ASSERT_NE(created.find("id"), nullptr);
  // The next client takes 10, one past the largest imported id, 9.
  EXPECT_EQ(created.find("id")->i(), 10);
  // Emptied tables start over at 1.
  EXPECT_EQ(call_json("create_preset", R"({"data":{"name":"P","default_duration":1,"default_note":"",
      "auto_submit":false}})").find("id")->i(), 1);
}

// A file with no rows empties every table, including app_settings and the counters.
TEST_P(Backup, EmptyFileEmptiesEveryTable) {
  populate();
  EXPECT_EQ(import_text(file()), R"({"local_prefs":null})");
  EXPECT_EQ(snapshot(),
            "clients:\ninternal_presets:\nnote_templates:\nlogs:\nemail_log_items:\ndismissed_items:\n"
            "app_settings:\nsqlite_sequence:\n");
}

TEST_P(Backup, ValuesAreBoundByTheirJsonKindAndReadBack) {
  std::string content = R"({"zyl_version":1,"app":"x","exported_at":"y",
    "clients":[{"id":1,"name":"C","nicknames":"[\"a\"]","weekly_target":40,"sf_url":null,"domain_match":null,"color":null}],
    "presets":[{"id":1,"name":"P","default_duration":1.5,"auto_submit":true,"default_note":""},
               {"id":2,"name":"Q","default_duration":1e2,"auto_submit":false,"default_note":""}],
    "templates":[{"id":1,"content":"T","shortcode":null},{"id":2,"content":"U"}],
    "logs":[{"id":1,"client_id":1,"preset_id":null,"date":"2026-01-05","hours":-0,"notes":"","created_at":"c"},
            {"id":2,"client_id":1,"preset_id":2,"date":"2026-01-05","hours":2.5,"notes":"n","created_at":"c"}],
    "email_log_items":[{"id":1,"log_id":2,"conversation_id":"k","subject":"s","sent_on":"t","minutes_assigned":150}],
    "dismissed_items":[],"app_settings":{},"local_prefs":null})";
  EXPECT_EQ(import_text(content), R"({"local_prefs":null})");
  // JSON true and false are stored as integers 1 and 0. 1.5 and 1e2 are stored as real.
  EXPECT_EQ(query("SELECT id, typeof(auto_submit), auto_submit, typeof(default_duration) FROM internal_presets"),
            "1|integer|1|real\n2|integer|0|real\n");
  // The integer 40 becomes real through the column's affinity.
  EXPECT_EQ(query("SELECT typeof(weekly_target), nicknames FROM clients"), "real|[\"a\"]\n");
  // An explicit null and a missing member both store NULL.
  EXPECT_EQ(query("SELECT id, typeof(shortcode) FROM note_templates ORDER BY id"), "1|null\n2|null\n");
  // A JSON -0 is stored as a real and read back as 0.0.
  EXPECT_EQ(query("SELECT id, typeof(hours), hours FROM logs ORDER BY id"), "1|real|0.0\n2|real|2.5\n");
  // The program reads every table back.
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"get_clients", "{}"},
           {"get_client_progress", R"({"weekStart":"2026-01-04"})"},
           {"get_presets", "{}"},
           {"get_templates", "{}"},
           {"get_week_view", R"({"weekStart":"2026-01-04"})"},
           {"get_hours_distribution", R"({"weekStart":"2026-01-04"})"},
           {"get_logged_emails", R"({"weekStart":"2026-01-04"})"}}) {
    // The check passes as long as the answer does not start with "error".
    EXPECT_EQ(call(command, args).rfind("error", 0), std::string::npos) << command;
  }
}

// A value whose JSON kind does not fit its column's declared type refuses the whole file. The
// message names the table, index and field, and gives the row's position. The database must be
// left unchanged.
TEST_P(Backup, ValueOfAKindItsColumnCannotHoldRefusesTheFile) {
  // Parents for the tables that refer to others; `key` holds `rows` instead.
  auto content = [](const std::string& key, const std::string& rows) {
    // Each array holds valid parent rows by default. A std::map writes the arrays in key order
    // after the fixed members.
    std::map<std::string, std::string> arrays = {
        {"clients", R"([{"id":1,"name":"C","nicknames":"[]"}])"},
        {"presets", R"([{"id":1,"name":"P"}])"},
        {"templates", "[]"},
        {"logs", R"([{"id":1,"client_id":1,"date":"2026-01-01","hours":1,"notes":""}])"},
        {"email_log_items", "[]"},
        {"dismissed_items", "[]"}};
    // Puts the case's rows in place of that table's default array.
    arrays[key] = rows;
    std::string text = R"({"zyl_version":1,"app":"x","exported_at":"y","app_settings":{},"local_prefs":null)";
    for (const auto& [name, value] : arrays) text += ",\"" + name + "\":" + value;
    return text + "}";
  };
  struct Case {
    const char* key;
    const char* before;  // elements ahead of the refused one
    const char* row;     // the refused element
    const char* field;   // "clients[1].weekly_target"
    const char* what;
  };
  const Case cases[] = {
      {"clients", "", R"({"id":1,"name":"C","nicknames":"[]","weekly_target":"lots"})", "clients[0].weekly_target",
       "invalid type: string \"lots\", expected f64"},
      {"clients", R"({"id":1,"name":"C","nicknames":"[]","weekly_target":1})",
       R"({"id":2,"name":"D","nicknames":"[]","weekly_target":true})", "clients[1].weekly_target",
       "invalid type: boolean `true`, expected f64"},
      {"clients", "", R"({"id":1,"name":5,"nicknames":"[]"})", "clients[0].name",
       "invalid type: integer `5`, expected a string"},
      {"clients", "", R"({"id":1,"name":"C","nicknames":["A"]})", "clients[0].nicknames",
       "invalid type: sequence, expected a string"},
      {"clients", "", R"({"id":1,"name":"C","nicknames":"[]","sf_url":{"u":1}})", "clients[0].sf_url",
       "invalid type: map, expected a string"},
      {"clients", "", R"({"id":"1","name":"C","nicknames":"[]"})", "clients[0].id",
       "invalid type: string \"1\", expected i64"},
      {"presets", "", R"({"id":1,"name":"P","default_duration":"1.5"})", "presets[0].default_duration",
       "invalid type: string \"1.5\", expected f64"},
      {"presets", "", R"({"id":1,"name":"P","auto_submit":2.5})", "presets[0].auto_submit",
       "invalid type: floating point `2.5`, expected i64"},
      {"templates", R"({"id":1,"content":"T","shortcode":"/t"})", R"({"id":2,"content":"U","shortcode":12})",
       "templates[1].shortcode", "invalid type: integer `12`, expected a string"},
      {"logs", "", R"({"id":1,"client_id":1,"date":"2026-01-01","hours":"abc","notes":""})", "logs[0].hours",
       "invalid type: string \"abc\", expected f64"},
      {"logs", "", R"({"id":1,"client_id":1.5,"date":"2026-01-01","hours":1,"notes":""})", "logs[0].client_id",
       "invalid type: floating point `1.5`, expected i64"},
      {"logs", "", R"({"id":1,"client_id":1,"date":20260101,"hours":1,"notes":""})", "logs[0].date",
       "invalid type: integer `20260101`, expected a string"},
      {"email_log_items", "",
       R"({"id":1,"log_id":1,"conversation_id":"c","subject":"s","sent_on":"t","minutes_assigned":"15"})",
       "email_log_items[0].minutes_assigned", "invalid type: string \"15\", expected i64"},
      {"email_log_items", "",
       R"({"id":9223372036854775808,"log_id":1,"conversation_id":"c","subject":"s","sent_on":"t","minutes_assigned":1})",
       "email_log_items[0].id", "invalid value: integer `9223372036854775808`, expected i64"},
      {"dismissed_items", "", R"({"id":1,"item_type":"email","item_key":7,"dismissed_at":"d"})",
       "dismissed_items[0].item_key", "invalid type: integer `7`, expected a string"},
  };
  populate();
  const std::string before = snapshot();
  for (const Case& c : cases) {
    // Inserts a comma only when there are preceding elements, so the refused row's index is 0 or 1
    // as each case expects.
    const std::string text = content(c.key, std::string("[") + c.before + (*c.before ? "," : "") + c.row + "]");
    // The expected column in the message equals this 0-based offset of the row's opening brace.
    const std::size_t column = text.find(c.row);  // the row's opening brace; the text is one line
    ASSERT_NE(column, std::string::npos);
    EXPECT_EQ(import_text(text), std::string("error: Invalid .zyl file: ") + c.field + ": " + c.what +
                                     " at line 1 column " + std::to_string(column))
        << c.row;
    EXPECT_EQ(snapshot(), before) << c.row;
  }

  // A column without a declared type takes any value but an array or an object.
  exec("ALTER TABLE note_templates ADD COLUMN extra");
  const std::string array = R"([{"id":1,"content":"T","extra":[1]}])";
  EXPECT_EQ(import_text(content("templates", array)).rfind(
                "error: Invalid .zyl file: templates[0].extra: invalid type: sequence, expected a scalar at line 1", 0),
            0u);
  const std::string scalars = R"([{"id":1,"content":"T","extra":5},{"id":2,"content":"U","extra":"x"}])";
  EXPECT_EQ(import_text(content("templates", scalars)), R"({"local_prefs":null})");
  EXPECT_EQ(query("SELECT id, extra FROM note_templates ORDER BY id"), "1|5\n2|x\n");
}

// The first element fixes the insert's column list. Later elements drop members not in that list,
// and columns they lack become NULL.
TEST_P(Backup, ColumnsComeFromTheFirstElement) {
  // Later elements: extra keys are ignored, missing keys are NULL.
  std::string content = R"({"zyl_version":1,"app":"x","exported_at":"y",
    "clients":[],"presets":[],
    "templates":[{"content":"first"},{"content":"second","id":77,"shortcode":"/s"}],
    "logs":[{"date":"2026-01-05","hours":2,"notes":""}],
    "email_log_items":[],"dismissed_items":[],"app_settings":{},"local_prefs":null})";
  EXPECT_EQ(import_text(content), R"({"local_prefs":null})");
  // The second template's id 77 and shortcode are dropped because the first element has neither.
  // The second template therefore takes id 2 and a NULL shortcode.
  EXPECT_EQ(query("SELECT id, content, shortcode FROM note_templates ORDER BY id"), "1|first|NULL\n2|second|NULL\n");
  // created_at was not a column of the insert: the column's default, the time of the import.
  std::string created = query("SELECT created_at FROM logs");
  // 20 characters is a "YYYY-MM-DD HH:MM:SS" stamp plus the newline from query.
  EXPECT_EQ(created.size(), 20u) << created;
  EXPECT_EQ(query("SELECT count(*) FROM logs WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
                  "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
            "1\n");
}

// A later element with the same id replaces the earlier one. In dismissed_items, the same
// item_type and item_key replace as well. A repeated settings key keeps its last value.
TEST_P(Backup, LaterRowWithTheSameIdOrKeyReplacesTheEarlier) {
  std::string content = R"({"zyl_version":1,"app":"x","exported_at":"y",
    "clients":[{"id":1,"name":"Old","nicknames":"[\"o\"]"},{"id":1,"name":"New","nicknames":"[\"n\"]"}],
    "presets":[],"templates":[],"logs":[],"email_log_items":[],
    "dismissed_items":[{"id":1,"item_type":"email","item_key":"k","dismissed_at":"first"},
                       {"id":2,"item_type":"email","item_key":"k","dismissed_at":"second"},
                       {"id":3,"item_type":"calendar","item_key":"k","dismissed_at":"third"}],
    "app_settings":{"a":"1","a":"2"},"local_prefs":null})";
  EXPECT_EQ(import_text(content), R"({"local_prefs":null})");
  EXPECT_EQ(query("SELECT id, name, nicknames FROM clients"), "1|New|[\"n\"]\n");
  // Id 1 was replaced by id 2, which shares its type and key. Id 3 has another type, so both
  // remain.
  EXPECT_EQ(query("SELECT id, item_type, item_key, dismissed_at FROM dismissed_items ORDER BY id"),
            "2|email|k|second\n3|calendar|k|third\n");
  EXPECT_EQ(query("SELECT key, value FROM app_settings"), "a|2\n");
}

TEST_P(Backup, DuplicateIdsReplaceInEveryTableButNeverFillInDefaults) {
  // A file with parents for the tables that refer to others, `key` holding `rows`.
  auto content = [](const std::string& key, const std::string& rows) {
    const std::string parents =
        R"({"clients":[{"id":1,"name":"C","nicknames":"[]"}],"presets":[{"id":1,"name":"P"}],"templates":[],)"
        R"("logs":[{"id":1,"client_id":1,"date":"2026-01-01","hours":1,"notes":"","created_at":"c"}],)"
        R"("email_log_items":[],"dismissed_items":[]})";
    // Both texts are parsed so that a mistyped case shows up as a test failure rather than as an
    // odd import error.
    Result<json::Value> parsed_f = json::parse(parents), parsed_replaced = json::parse(rows);
    EXPECT_TRUE(parsed_f.ok()) << parsed_f.error();
    EXPECT_TRUE(parsed_replaced.ok()) << parsed_replaced.error() << rows;
    json::Value f = parsed_f.value_or(json::Value()), replaced = parsed_replaced.value_or(json::Value());
    std::string members;
    for (auto& [name, value] : f.members()) {
      members += ',';
      json::write_string(members, name);
      members += ':';
      json::write_value(members, name == key ? replaced : value);
    }
    return R"({"zyl_version":1,"app":"x","exported_at":"y","app_settings":{},"local_prefs":null)" + members + "}";
  };
  struct Case {
    const char* key;
    const char* rows;
    const char* want;  // the error, or the table's rows afterwards
    const char* query = nullptr;
  };

  // A later element with the same id that leaves out a NOT NULL column with a
  // default fails the import, rather than storing that default.
  const Case refused[] = {
      {"clients", R"([{"id":1,"name":"C","nicknames":"[1]"},{"id":1,"name":"D"}])",
       "error: Insert into clients failed: NOT NULL constraint failed: clients.nicknames"},
      {"presets", R"([{"id":1,"name":"P","default_duration":3},{"id":1,"name":"Q"}])",
       "error: Insert into internal_presets failed: NOT NULL constraint failed: internal_presets.default_duration"},
      {"logs", R"([{"id":1,"client_id":1,"date":"d","hours":1,"notes":"n"},{"id":1,"client_id":1,"date":"d","hours":1}])",
       "error: Insert into logs failed: NOT NULL constraint failed: logs.notes"},
      {"dismissed_items",
       R"([{"id":1,"item_type":"email","item_key":"a","dismissed_at":"1"},{"id":1,"item_type":"email","item_key":"a"}])",
       "error: Insert into dismissed_items failed: NOT NULL constraint failed: dismissed_items.dismissed_at"},
  };
  populate();
  const std::string before = snapshot();
  for (const Case& c : refused) {
    EXPECT_EQ(import_text(content(c.key, c.rows)), c.want) << c.rows;
    // After each refused import, the database must match its earlier state exactly.
    EXPECT_EQ(snapshot(), before) << c.rows;
  }

  // When every column is given, the later element replaces the earlier one in full.
  const Case replaced[] = {
      {"clients",
       R"([{"id":1,"name":"Old","nicknames":"[1]","weekly_target":1},{"id":1,"name":"New","nicknames":"[2]","weekly_target":2}])",
       "1|New|[2]|2.0\n", "SELECT id, name, nicknames, weekly_target FROM clients"},
      {"presets",
       R"([{"id":1,"name":"Old","default_duration":1,"auto_submit":0,"default_note":"a"},)"
       R"({"id":1,"name":"New","default_duration":2,"auto_submit":1,"default_note":"b"}])",
       "1|New|2.0|1|b\n", "SELECT id, name, default_duration, auto_submit, default_note FROM internal_presets"},
      {"templates", R"([{"id":5,"content":"old","shortcode":"/o"},{"id":5,"content":"new","shortcode":null}])",
       "5|new|NULL\n", "SELECT id, content, shortcode FROM note_templates"},
      {"logs",
       R"([{"id":1,"client_id":1,"date":"d1","hours":1,"notes":"old","created_at":"c"},)"
       R"({"id":1,"client_id":null,"date":"d2","hours":2,"notes":"new","created_at":"c2"}])",
       "1|NULL|d2|2.0|new|c2\n", "SELECT id, client_id, date, hours, notes, created_at FROM logs"},
      {"email_log_items",
       R"([{"id":3,"log_id":1,"conversation_id":"a","subject":"s","sent_on":"t","minutes_assigned":5},)"
       R"({"id":3,"log_id":1,"conversation_id":"b","subject":"s2","sent_on":"t2","minutes_assigned":7}])",
       "3|b|s2|7\n", "SELECT id, conversation_id, subject, minutes_assigned FROM email_log_items"},
      // One element that shares its id with one row and its key with another replaces both.
      {"dismissed_items",
       R"([{"id":1,"item_type":"email","item_key":"a","dismissed_at":"1"},)"
       R"({"id":2,"item_type":"email","item_key":"b","dismissed_at":"2"},)"
       R"({"id":1,"item_type":"email","item_key":"b","dismissed_at":"3"}])",
       "1|email|b|3\n", "SELECT id, item_type, item_key, dismissed_at FROM dismissed_items"},
      // Without ids the key alone decides; the new row takes the next id.
      {"dismissed_items",
       R"([{"item_type":"email","item_key":"k","dismissed_at":"1"},{"item_type":"email","item_key":"k","dismissed_at":"2"}])",
       "2|email|k|2\n", "SELECT id, item_type, item_key, dismissed_at FROM dismissed_items"},
  };
  for (const Case& c : replaced) {
    EXPECT_EQ(import_text(content(c.key, c.rows)), R"({"local_prefs":null})") << c.rows;
    EXPECT_EQ(query(std::string(c.query) + " ORDER BY id"), c.want) << c.rows;
  }
}

// Whichever row or table fails, the database must end up exactly as it was, counters included.
TEST_P(Backup, FailingRowLeavesTheDatabaseExactlyAsItWas) {
  populate();
  const std::string before = snapshot();
  // The shared members of every file. Each case adds clients, logs, email_log_items and
  // dismissed_items.
  const std::string rest = R"("app":"x","exported_at":"y","presets":[],"templates":[],"app_settings":{"k":"v"},
    "local_prefs":null)";
  const std::string client = R"({"id":1,"name":"C","nicknames":"[]","weekly_target":1})";
  const std::string log = R"({"id":1,"client_id":1,"preset_id":null,"date":"2026-01-01","hours":1,"notes":"",
    "created_at":"2026-01-01 00:00:00"})";
  struct Case {
    std::string members;
    std::string error;
  };
  // The cases cover a foreign key to a missing client, unknown or misspelt column names, an
  // element with no members, a later log that lacks a first-element column, and a NOT NULL value
  // left out or given as null.
  const Case cases[] = {
      {R"("clients":[)" + client + R"(],"logs":[{"id":1,"client_id":42,"date":"2026-01-01","hours":1,"notes":""}],
         "email_log_items":[],"dismissed_items":[])",
       "Insert into logs failed: FOREIGN KEY constraint failed"},
      {R"("clients":[{"id":1,"name":"C","nicknames":"[]","bogus":1}],"logs":[],"email_log_items":[],
         "dismissed_items":[])",
       "Insert into clients failed: table clients has no column named bogus"},
      {R"("clients":[{"id":1,"name ":"C"}],"logs":[],"email_log_items":[],"dismissed_items":[])",
       "Insert into clients failed: table clients has no column named name "},
      {R"("clients":[{}],"logs":[],"email_log_items":[],"dismissed_items":[])",
       "Insert into clients failed: near \")\": syntax error"},
      {R"("clients":[)" + client + R"(],"logs":[)" + log +
           R"(,{"id":2,"client_id":1,"date":"2026-01-02","hours":1,"notes":""}],"email_log_items":[],
         "dismissed_items":[])",
       "Insert into logs failed: NOT NULL constraint failed: logs.created_at"},
      {R"("clients":[)" + client + R"(,{"id":2,"name":"D"}],"logs":[],"email_log_items":[],"dismissed_items":[])",
       "Insert into clients failed: NOT NULL constraint failed: clients.nicknames"},
      {R"("clients":[{"id":1,"name":"C","nicknames":null}],"logs":[],"email_log_items":[],"dismissed_items":[])",
       "Insert into clients failed: NOT NULL constraint failed: clients.nicknames"},
      // The last table fails after every other one was loaded.
      {R"("clients":[)" + client + R"(],"logs":[)" + log +
           R"(],"email_log_items":[{"id":1,"log_id":1,"conversation_id":"c","subject":"s","sent_on":"t",
         "minutes_assigned":5}],"dismissed_items":[{"id":1,"item_type":"email","item_key":"k"}])",
       "Insert into dismissed_items failed: NOT NULL constraint failed: dismissed_items.dismissed_at"},
  };
  for (const Case& c : cases) {
    std::string content = R"({"zyl_version":1,)" + rest + "," + c.members + "}";
    EXPECT_EQ(import_text(content), "error: " + c.error) << c.members;
    EXPECT_EQ(snapshot(), before) << c.members;
  }
}

// The emptying step deletes from each table in turn. Its second statement fails here, and the
// first statement's deletion of email_log_items must be undone.
TEST_P(Backup, FailingEmptyingScriptIsUndoneAndAnsweredWithTheDatabasesMessage) {
  populate();
  exec("DROP TABLE dismissed_items");  // the second statement of the script fails
  const std::string items = query("SELECT * FROM email_log_items ORDER BY id");
  ASSERT_NE(items, "");
  EXPECT_EQ(import_text(file()), "error: no such table: dismissed_items");
  EXPECT_EQ(query("SELECT * FROM email_log_items ORDER BY id"), items);
  EXPECT_EQ(query("SELECT count(*) FROM logs"), "3\n");
}

// Member names become quoted identifiers. SQL inside a name is only an unknown column, so nothing
// is dropped.
TEST_P(Backup, ColumnNamesCannotChangeTheStatement) {
  populate();
  const std::string before = snapshot();
  std::string content = R"({"zyl_version":1,"app":"x","exported_at":"y",
    "clients":[{"name\") VALUES ('x'); DROP TABLE logs; --":1}],"presets":[],"templates":[],"logs":[],
    "email_log_items":[],"dismissed_items":[],"app_settings":{},"local_prefs":null})";
  EXPECT_EQ(import_text(content),
            "error: Insert into clients failed: table clients has no column named name\") VALUES ('x'); DROP TABLE "
            "logs; --");
  EXPECT_EQ(snapshot(), before);

  // An embedded quotation mark is doubled, so a column whose name holds one is still reached.
  exec("ALTER TABLE note_templates ADD COLUMN \"odd\"\"name\" TEXT");
  content = R"({"zyl_version":1,"app":"x","exported_at":"y","clients":[],"presets":[],
    "templates":[{"id":4,"content":"c","odd\"name":"v"}],"logs":[],
    "email_log_items":[],"dismissed_items":[],"app_settings":{},"local_prefs":null})";
  EXPECT_EQ(import_text(content), R"({"local_prefs":null})");
  EXPECT_EQ(query("SELECT id, \"odd\"\"name\" FROM note_templates"), "4|v\n");
  EXPECT_NE(export_text().find("\"odd\\\"name\": \"v\""), std::string::npos);
}

// Every file the reader rejects leaves the database unchanged. The message gives the reader's
// reason, its line and its column.
TEST_P(Backup, MalformedFilesAreRefusedWithTheReadersMessage) {
  populate();
  const std::string before = snapshot();
  struct Case {
    std::string content;
    std::string error;
  };
  // The cases show a version that must be an unsigned 32-bit integer, with 1.0, -1 and 4294967296
  // refused. They also show duplicate fields, wrong member kinds and non-object row elements named
  // by array and index. The first problem in reading order is the one reported.
  const Case cases[] = {
      {"", "Invalid .zyl file: EOF while parsing a value at line 1 column 0"},
      {" \n\t", "Invalid .zyl file: EOF while parsing a value at line 2 column 1"},
      {file() + " x", "Invalid .zyl file: trailing characters at line 1 column 186"},
      {"{\"zyl_version\":1} x", "Invalid .zyl file: missing field `app` at line 1 column 17"},
      {"{}", "Invalid .zyl file: missing field `zyl_version` at line 1 column 2"},
      {"{\n  \"zyl_version\": 2\n}", "Invalid .zyl file: missing field `app` at line 3 column 1"},
      {"\"text\"", "Invalid .zyl file: invalid type: string \"text\", expected struct ZylFile at line 1 column 6"},
      {"5", "Invalid .zyl file: invalid type: integer `5`, expected struct ZylFile at line 1 column 1"},
      {"[1, \"a\", \"b\"]",
       "Invalid .zyl file: invalid length 3, expected struct ZylFile with 11 elements at line 1 column 13"},
      {"{\"zyl_version\":1,\"zyl_version\":1}", "Invalid .zyl file: duplicate field `zyl_version` at line 1 column 30"},
      {"{\"zyl_version\":1.0}", "Invalid .zyl file: invalid type: floating point `1.0`, expected u32 at line 1 column 18"},
      {"{\"zyl_version\":-1}", "Invalid .zyl file: invalid value: integer `-1`, expected u32 at line 1 column 17"},
      {"{\"zyl_version\":4294967296}",
       "Invalid .zyl file: invalid value: integer `4294967296`, expected u32 at line 1 column 25"},
      {"{\"zyl_version\":\"1\"}", "Invalid .zyl file: invalid type: string \"1\", expected u32 at line 1 column 18"},
      {"{\"app\": 5}", "Invalid .zyl file: invalid type: integer `5`, expected a string at line 1 column 9"},
      {"{\"clients\": {}}", "Invalid .zyl file: invalid type: map, expected a sequence at line 1 column 12"},
      {"{\"logs\": 3}", "Invalid .zyl file: invalid type: integer `3`, expected a sequence at line 1 column 10"},
      {"{\"app_settings\": []}", "Invalid .zyl file: invalid type: sequence, expected a map at line 1 column 17"},
      {"{\"app_settings\": {\"a\": \"x\",\n \"b\": 1}}",
       "Invalid .zyl file: invalid type: integer `1`, expected a string at line 2 column 7"},
      {"{\"app_settings\": {\"b\": {}}}", "Invalid .zyl file: invalid type: map, expected a string at line 1 column 23"},
      {"{\"zyl_version\":1,\"app\":", "Invalid .zyl file: EOF while parsing a value at line 1 column 23"},
      // Every element of a row array is an object: another is refused, by its array and position.
      {"{\"templates\": [5, {}, {}]}",
       "Invalid .zyl file: templates[0]: invalid type: integer `5`, expected a map at line 1 column 16"},
      {"{\"clients\": [{\"id\":1},\n \"skip\"]}",
       "Invalid .zyl file: clients[1]: invalid type: string \"skip\", expected a map at line 2 column 7"},
      {"{\"presets\": [{}, {}, 1.5]}",
       "Invalid .zyl file: presets[2]: invalid type: floating point `1.5`, expected a map at line 1 column 24"},
      {"{\"logs\": [{}, [1]]}", "Invalid .zyl file: logs[1]: invalid type: sequence, expected a map at line 1 column 14"},
      {"{\"email_log_items\": [true]}",
       "Invalid .zyl file: email_log_items[0]: invalid type: boolean `true`, expected a map at line 1 column 25"},
      {"{\"dismissed_items\": [null]}",
       "Invalid .zyl file: dismissed_items[0]: invalid type: null, expected a map at line 1 column 25"},
      // The first problem of the record is the one named.
      {"{\"logs\": [2], \"app\": 5}",
       "Invalid .zyl file: logs[0]: invalid type: integer `2`, expected a map at line 1 column 11"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import_text(c.content), "error: " + c.error) << c.content;
    EXPECT_EQ(snapshot(), before) << c.content;
  }
}

// Versions 2, 0 and 4294967295 parse as u32 but are refused only after the whole file has been
// read, with the database untouched.
TEST_P(Backup, VersionIsCheckedAfterTheWholeFileWasRead) {
  populate();
  const std::string before = snapshot();
  EXPECT_EQ(import_text(file("2")), "error: Unsupported .zyl version: 2");
  EXPECT_EQ(import_text(file("0")), "error: Unsupported .zyl version: 0");
  EXPECT_EQ(import_text(file("4294967295")), "error: Unsupported .zyl version: 4294967295");
  EXPECT_EQ(snapshot(), before);
  // Unknown members are skipped whatever they hold; local_prefs is required.
  EXPECT_EQ(import_text(file("1", ",\"future\":{\"deep\":[1,2,{}]}")), R"({"local_prefs":null})");
  std::string without_prefs = file();
  const std::string prefs_member = ",\"local_prefs\":null";
  without_prefs.replace(without_prefs.find(prefs_member), prefs_member.size(), "");
  // Removing local_prefs from the otherwise valid file must fail with a missing-field error.
  EXPECT_EQ(import_text(without_prefs).rfind("error: Invalid .zyl file: missing field `local_prefs` at line 1", 0), 0u);
}

// A top-level array must give the eleven members in the file's order. A twelfth value is reported
// as trailing characters.
TEST_P(Backup, ArrayFormHoldsTheElevenValuesInOrder) {
  std::string eleven = R"([1,"app","t",[{"id":3,"name":"C","nicknames":"[]"}],[],[],[],[],[],{"k":"v"},{"b":1,"a":2}])";
  EXPECT_EQ(import_text(eleven), R"({"local_prefs":{"a":2,"b":1}})");
  EXPECT_EQ(query("SELECT id, name FROM clients"), "3|C\n");
  EXPECT_EQ(query("SELECT key, value FROM app_settings"), "k|v\n");
  std::string twelve = R"([1,"app","t",[],[],[],[],[],[],{},null,7])";
  EXPECT_EQ(import_text(twelve), "error: Invalid .zyl file: trailing characters at line 1 column 40");
  // With only two elements, the second is read as app, so the integer 2 is refused where a string
  // was expected.
  EXPECT_EQ(import_text(R"([1,2])"),
            "error: Invalid .zyl file: invalid type: integer `2`, expected a string at line 1 column 4");
}

// local_prefs sits inside the top-level object. 126 arrays plus that object make 127 levels, which
// pass. 127 arrays make 128, which fail.
TEST_P(Backup, NestingIsLimitedTo127LevelsWithTheTopLevelCounted) {
  auto nested = [](int levels) {  // local_prefs holding `levels` nested arrays
    std::string prefs = std::string(levels, '[') + std::string(levels, ']');
    std::string f = file();
    // The offset 14 is the length of "\"local_prefs\":", and the 4 characters replaced are "null".
    f.replace(f.find("\"local_prefs\":null") + 14, 4, prefs);
    return f;
  };
  std::string ok = import_text(nested(126));
  EXPECT_EQ(ok, "{\"local_prefs\":" + std::string(126, '[') + std::string(126, ']') + "}");
  std::string deep = nested(127);
  std::size_t at = deep.find('[', deep.find("\"local_prefs\"")) + 127;  // the 128th level's bracket, 1-based
  EXPECT_EQ(import_text(deep), "error: Invalid .zyl file: recursion limit exceeded at line 1 column " +
                                   std::to_string(at));
}

TEST_P(Backup, ImportNeedsTextContent) {
  // The byte entry has no arguments object, so there is no content key to leave out.
  if (GetParam() == Entry::Bytes) GTEST_SKIP() << "a call of bytes carries the content itself";
  EXPECT_EQ(call("import_data", "{}"),
            "error: invalid args `content` for command `import_data`: command import_data missing required key "
            "content");
  EXPECT_EQ(call("import_data", "{\"content\":{}}"),
            "error: invalid args `content` for command `import_data`: invalid type: map, expected a string");
}

// ---- the byte entry's own reading ----

// Only the byte entry reads the file's bytes itself; the JSON call gets text.
class BackupBytes : public Backup {};

// The byte entry strips one leading BOM and replaces invalid UTF-8 as page text reading does. The
// JSON call given that text must answer the same.
TEST_P(BackupBytes, TheFileIsReadAsThePageReadsAChosenFileAsText) {
  const std::string bom = "\xEF\xBB\xBF";
  std::string broken_setting = file();
  // 17 is the length of "\"app_settings\":{}", which is swapped for a setting holding invalid
  // UTF-8.
  broken_setting.replace(broken_setting.find("\"app_settings\":{}"), 17, "\"app_settings\":{\"k\":\"a\xE2\x82" "Bc\"}");
  struct Case {
    std::string bytes;
    std::string text;    // what the page's File.text() makes of them
    std::string answer;  // the same through the JSON call with that text
    std::string stored;  // app_settings afterwards
  };
  // The cases run in order. The two failing ones expect the settings left by the second case's
  // import, because a refused file changes nothing.
  const Case cases[] = {
      {bom + file(), file(), R"({"local_prefs":null})", ""},
      {broken_setting, file().replace(file().find("\"app_settings\":{}"), 17, "\"app_settings\":{\"k\":\"a\xEF\xBF\xBD" "Bc\"}"),
       R"({"local_prefs":null})", "k|a\xEF\xBF\xBD" "Bc\n"},
      {bom + bom + file(), "\xEF\xBB\xBF" + file(),
       "error: Invalid .zyl file: expected value at line 1 column 1", "k|a\xEF\xBF\xBD" "Bc\n"},
      {"\xFF" + file(), "\xEF\xBF\xBD" + file(), "error: Invalid .zyl file: expected value at line 1 column 1",
       "k|a\xEF\xBF\xBD" "Bc\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import_text(c.bytes), c.answer) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(query("SELECT key, value FROM app_settings"), c.stored) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(call("import_data", "{\"content\":" + quoted(std::string_view(c.text)) + "}"), c.answer)
        << ::testing::PrintToString(c.text);
  }
}

// ---- disk space ----

// The budget VFS exists before the fixture opens its database and goes after
// the fixture has closed it.
struct WithBudgetVfs {
  testing::BudgetVfs vfs;
};

// Bases are built in the order listed and destroyed in reverse. That is what puts the budget VFS
// around the lifetime of Backup's database.
class BackupDiskSpace : public WithBudgetVfs, public Backup {
 protected:
  // A backup of one client and `logs` logs with long notes: megabytes to reload.
  static std::string large_file(int logs) {
    std::string s = R"({"zyl_version":1,"app":"Billowmere","exported_at":"t",)"
                    R"("clients":[{"id":1,"name":"C","nicknames":"[]","weekly_target":1}],)"
                    R"("presets":[],"templates":[],"logs":[)";
    const std::string note(200, 'n');
    for (int i = 1; i <= logs; ++i) {
      if (i > 1) s += ',';
      s += R"({"id":)" + std::to_string(i) + R"(,"client_id":1,"preset_id":null,"date":"2026-01-01","hours":1,)" +
           R"("notes":")" + note + R"(","created_at":"2026-01-01 00:00:00"})";
    }
    s += R"(],"email_log_items":[],"dismissed_items":[],"app_settings":{},"local_prefs":null})";
    return s;
  }
  std::filesystem::path wal() const { return folders_.app_data_dir() / "billowmere.db-wal"; }
};

// The budget allows only 256 KiB more, so the import fails with the database's disk-full message.
// The write-ahead log must be left empty, and usage must drop back to at most its earlier level.
TEST_P(BackupDiskSpace, ImportThatFillsTheDiskGivesTheSpaceBackAndTheDatabaseOpensAgain) {
  populate();
  const std::string before = snapshot();
  const std::string content = large_file(20000);
  const int64_t used_before = vfs.used();
  vfs.set_budget(used_before + 256 * 1024);  // far less than the reload needs

  EXPECT_EQ(import_text(content), "error: database or disk is full");
  EXPECT_GT(vfs.refused(), 0);
  ASSERT_TRUE(std::filesystem::exists(wal()));
  EXPECT_EQ(std::filesystem::file_size(wal()), 0u);
  EXPECT_LE(vfs.used(), used_before);
  EXPECT_EQ(snapshot(), before);

  // The next start, on a disk just as full as the import left it.
  vfs.set_budget(vfs.used());
  Database again;
  ASSERT_NO_THROW(testing::open_database(again, folders_.app_data_dir()));
  EXPECT_EQ(snapshot(&again), before);

  // And ordinary work has its room again.
  vfs.set_budget(used_before + 256 * 1024);
  EXPECT_EQ(call("create_log",
                 R"({"data":{"client_id":1,"preset_id":null,"date":"2026-03-05","hours":1.5,"notes":"after"}})"),
            R"({"id":4,"client_id":1,"preset_id":null,"date":"2026-03-05","hours":1.5,"notes":"after"})");
}

// Even a successful large import must leave the write-ahead log emptied.
TEST_P(BackupDiskSpace, SuccessfulImportLeavesNoLogFileBehind) {
  EXPECT_EQ(import_text(large_file(20000)), R"({"local_prefs":null})");
  ASSERT_TRUE(std::filesystem::exists(wal()));
  EXPECT_EQ(std::filesystem::file_size(wal()), 0u);
  EXPECT_EQ(query("SELECT count(*), sum(hours) FROM logs"), "20000|20000.0\n");
}

// Appends the entry's name to each parameterised test's name.
std::string entry_name(const ::testing::TestParamInfo<Entry>& info) {
  return info.param == Entry::Json ? "Json" : "Bytes";
}
// Backup and BackupDiskSpace run through both entries, while BackupBytes runs through the byte
// entry only.
INSTANTIATE_TEST_SUITE_P(Entries, Backup, ::testing::Values(Entry::Json, Entry::Bytes), entry_name);
INSTANTIATE_TEST_SUITE_P(Entries, BackupBytes, ::testing::Values(Entry::Bytes), entry_name);
INSTANTIATE_TEST_SUITE_P(Entries, BackupDiskSpace, ::testing::Values(Entry::Json, Entry::Bytes), entry_name);

}  // namespace
}  // namespace bm
