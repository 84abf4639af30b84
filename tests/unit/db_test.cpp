#include "store/database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "runtime/crash.h"
#include "store/settings.h"
#include "store/sql.h"
#include "support/sql_text.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace bm {
namespace {

using testing::query_rows;

// Returns the first value of the query as text; a NULL value comes back as the text NULL, as the
// expectations below show.
std::string one(sqlite3* conn, const std::string& q) { return testing::query_one(conn, q); }
std::vector<std::string> rows(sqlite3* conn, const std::string& q) { return query_rows(conn, q); }

// "name type notnull default pk" for each column.
std::vector<std::string> columns(sqlite3* conn, const std::string& table) {
  return rows(conn, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')");
}

// The batch's error text, "" when it ran.
std::string run(sqlite3* conn, const std::string& q) { return sql::exec(conn, q.c_str()).error(); }

// init_ok releases each Connection into open_, so the raw handle outlives the Result. TearDown
// closes every handle in open_, so a test that closes one itself must clear open_ first, or
// TearDown would close it twice.
class DbInit : public ::testing::Test {
 protected:
  void TearDown() override {
    for (sqlite3* c : open_) sqlite3_close_v2(c);
  }
  // On failure it records a non-fatal expectation with the error text and returns nullptr, so
  // callers assert on the pointer before using it.
  sqlite3* init_ok(const fs::path& folder) {
    Result<Connection> r = db::init(folder);
    EXPECT_TRUE(r.ok()) << r.error();
    if (!r) return nullptr;
    open_.push_back(std::move(r).value().release());
    return open_.back();
  }
  fs::path folder() const { return env.app_data_dir(); }

  testing::TempFolders env;
  std::vector<sqlite3*> open_;
};

// The five rows that init puts into a fresh app_settings, as key|value sorted by key.
const std::vector<std::string> kDefaults = {
    "email_notify_enabled|true", "last_email_poll|1970-01-01T00:00:00Z", "reminder_enabled|true",
    "work_end|17:00", "work_start|08:00"};

TEST_F(DbInit, FirstStartCreatesTheFolderTheFileAndTheSchema) {
  fs::path nested = env.root() / "a" / "b" / "com.billowmere.app";
  // The two parent folders a and b do not exist yet, so init must create every missing level
  // before it opens billowmere.db.
  sqlite3* c = init_ok(nested);
  ASSERT_TRUE(c);
  EXPECT_TRUE(fs::is_regular_file(nested / "billowmere.db"));

  // sqlite_master rowid order is creation order, so this also fixes the order in which init
  // creates the tables. sqlite_sequence is left out because SQLite adds it itself for
  // AUTOINCREMENT tables.
  EXPECT_EQ(rows(c, "SELECT name FROM sqlite_master WHERE type='table' AND name <> 'sqlite_sequence' ORDER BY rowid"),
            (std::vector<std::string>{"clients", "internal_presets", "note_templates", "logs", "app_settings",
                                      "dismissed_items", "email_log_items"}));
  EXPECT_EQ(rows(c, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name"),
            (std::vector<std::string>{"idx_logs_client", "idx_logs_client_date", "idx_logs_date"}));

  // Each row reads name|type|notnull|default|pk. For example, nicknames|TEXT|1|'[]'|0 is NOT NULL
  // with a default of '[]'. The id columns show notnull 0 because INTEGER PRIMARY KEY declares no
  // NOT NULL.
  EXPECT_EQ(columns(c, "clients"),
            (std::vector<std::string>{"id|INTEGER|0|NULL|1", "name|TEXT|1|NULL|0", "nicknames|TEXT|1|'[]'|0",
                                      "weekly_target|REAL|1|0|0", "sf_url|TEXT|0|NULL|0",
                                      "domain_match|TEXT|0|NULL|0", "color|TEXT|0|NULL|0"}));
  EXPECT_EQ(columns(c, "internal_presets"),
            (std::vector<std::string>{"id|INTEGER|0|NULL|1", "name|TEXT|1|NULL|0", "default_duration|REAL|1|1|0",
                                      "auto_submit|INTEGER|1|0|0", "default_note|TEXT|1|''|0"}));
  EXPECT_EQ(columns(c, "note_templates"),
            (std::vector<std::string>{"id|INTEGER|0|NULL|1", "content|TEXT|1|NULL|0", "shortcode|TEXT|0|NULL|0"}));
  EXPECT_EQ(columns(c, "logs"),
            (std::vector<std::string>{"id|INTEGER|0|NULL|1", "client_id|INTEGER|0|NULL|0",
                                      "preset_id|INTEGER|0|NULL|0", "date|TEXT|1|NULL|0", "hours|REAL|1|0|0",
                                      "notes|TEXT|1|''|0", "created_at|TEXT|1|datetime('now')|0"}));
  EXPECT_EQ(columns(c, "app_settings"), (std::vector<std::string>{"key|TEXT|0|NULL|1", "value|TEXT|1|NULL|0"}));
  EXPECT_EQ(columns(c, "dismissed_items"),
            (std::vector<std::string>{"id|INTEGER|0|NULL|1", "item_type|TEXT|1|NULL|0", "item_key|TEXT|1|NULL|0",
                                      "dismissed_at|TEXT|1|NULL|0"}));
  EXPECT_EQ(columns(c, "email_log_items"),
            (std::vector<std::string>{"id|INTEGER|0|NULL|1", "log_id|INTEGER|1|NULL|0",
                                      "conversation_id|TEXT|1|NULL|0", "subject|TEXT|1|NULL|0",
                                      "sent_on|TEXT|1|NULL|0", "minutes_assigned|INTEGER|1|NULL|0"}));
  EXPECT_EQ(rows(c, "SELECT key, value FROM app_settings ORDER BY key"), kDefaults);

  // WAL mode is stored in the database file, but synchronous, foreign_keys, busy_timeout and
  // cache_size hold only for the connection that sets them, so init must set them on the
  // connection it returns.
  EXPECT_EQ(one(c, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(one(c, "PRAGMA synchronous"), "1");  // NORMAL
  EXPECT_EQ(one(c, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(one(c, "PRAGMA busy_timeout"), "5000");
  EXPECT_EQ(one(c, "PRAGMA cache_size"), "-65536");  // KiB, taken as pages are read
}

TEST_F(DbInit, TheLogFileIsCutBackOnceALargeWriteHasBeenCheckpointed) {
  sqlite3* c = init_ok(folder());
  ASSERT_NE(c, nullptr);
  // 8388608 bytes is 8 MiB, the size SQLite cuts the -wal file back to once a checkpoint lets it
  // restart the log.
  EXPECT_EQ(one(c, "PRAGMA journal_size_limit"), "8388608");
  // One transaction of about 20 MB goes through the log; the automatic
  // checkpoint after it copies it into the database, and the next write
  // starts the log again from its beginning, cut back to the limit.
  ASSERT_EQ(run(c, "BEGIN;"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                   "INSERT INTO logs (date, hours, notes) SELECT '2026-01-01', 1, printf('%.1000c', 'x') FROM n;"
                   "COMMIT;"),
            "");
  const fs::path wal = folder() / "billowmere.db-wal";
  // 20000 rows of 1000 characters must first push the log above the limit, or the shrink checked
  // next would prove nothing.
  ASSERT_GT(fs::file_size(wal), 8388608u);
  ASSERT_EQ(run(c, "INSERT INTO logs (date, hours) VALUES ('2026-01-02', 1);"), "");
  EXPECT_LE(fs::file_size(wal), 8388608u);
  // 20000 rows from the large transaction plus the one single insert.
  EXPECT_EQ(one(c, "SELECT count(*) FROM logs"), "20001");
}

TEST_F(DbInit, SecondStartKeepsEverythingAndRestoresAMissingDefault) {
  sqlite3* c = init_ok(folder());
  // Edits one setting and deletes another, then adds a client and a log that refers to it, before
  // init runs a second time.
  ASSERT_EQ(run(c, "UPDATE app_settings SET value='09:30' WHERE key='work_start';"
                   "DELETE FROM app_settings WHERE key='last_email_poll';"
                   "INSERT INTO clients (name) VALUES ('Acme');"
                   "INSERT INTO logs (client_id, date, hours) VALUES (1, '2024-01-02', 1.5);"),
            "");
  const std::string schema = one(c, "SELECT group_concat(sql, ';') FROM sqlite_master");
  const std::string logs = one(c, "SELECT group_concat(id || '/' || date || '/' || created_at) FROM logs");
  sqlite3_close_v2(c);
  // The handle was closed by hand, so open_ is emptied to keep TearDown from closing it again.
  open_.clear();

  sqlite3* again = init_ok(folder());  // both migrations meet an existing column
  ASSERT_TRUE(again);
  // The schema text and every log, created_at included, must come back unchanged. Only the deleted
  // default returns, and the edited work_start keeps 09:30.
  EXPECT_EQ(one(again, "SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
  EXPECT_EQ(one(again, "SELECT group_concat(id || '/' || date || '/' || created_at) FROM logs"), logs);
  EXPECT_EQ(rows(again, "SELECT key, value FROM app_settings ORDER BY key"),
            (std::vector<std::string>{"email_notify_enabled|true", "last_email_poll|1970-01-01T00:00:00Z",
                                      "reminder_enabled|true", "work_end|17:00", "work_start|09:30"}));
}

TEST_F(DbInit, ALogGetsTheInsertTimeAsCreatedAt) {
  sqlite3* c = init_ok(folder());
  ASSERT_EQ(run(c, "INSERT INTO logs (date, hours) VALUES ('2024-01-02', 1);"), "");
  std::string created = one(c, "SELECT created_at FROM logs");
  // The datetime('now') default stores UTC as YYYY-MM-DD HH:MM:SS, and the stored value must lie
  // within 60 seconds of the present moment.
  EXPECT_TRUE(std::regex_match(created, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << created;
  EXPECT_EQ(one(c, "SELECT abs(strftime('%s','now') - strftime('%s', created_at)) < 60 FROM logs"), "1");
}

TEST_F(DbInit, DeleteRulesAndConstraints) {
  sqlite3* c = init_ok(folder());
  ASSERT_EQ(run(c, "INSERT INTO clients (name) VALUES ('Acme');"
                   "INSERT INTO internal_presets (name) VALUES ('Admin');"
                   "INSERT INTO logs (client_id, preset_id, date, hours) VALUES (1, 1, '2024-01-02', 2);"
                   "INSERT INTO logs (client_id, date, hours) VALUES (1, '2024-01-03', 3);"
                   "INSERT INTO email_log_items (log_id, conversation_id, subject, sent_on, minutes_assigned) "
                   "VALUES (2, 'c1', 's', '2024-01-03T10:00:00', 30);"),
            "");
  // Removing a client sets client_id to NULL in both of its logs and keeps the logs; hours read
  // back as 2.0 and 3.0 because the column is REAL.
  ASSERT_EQ(run(c, "DELETE FROM clients WHERE id=1;"), "");
  EXPECT_EQ(rows(c, "SELECT id, client_id, preset_id, hours FROM logs ORDER BY id"),
            (std::vector<std::string>{"1|NULL|1|2.0", "2|NULL|NULL|3.0"}));
  ASSERT_EQ(run(c, "DELETE FROM internal_presets WHERE id=1;"), "");
  EXPECT_EQ(one(c, "SELECT preset_id FROM logs WHERE id=1"), "NULL");
  // Removing log 2 cascades to its e-mail item.
  ASSERT_EQ(run(c, "DELETE FROM logs WHERE id=2;"), "");
  EXPECT_EQ(one(c, "SELECT count(*) FROM email_log_items"), "0");

  // These checks only fire when the connection has foreign_keys turned on.
  EXPECT_EQ(run(c, "INSERT INTO logs (client_id, date) VALUES (999, '2024-01-02');"), "FOREIGN KEY constraint failed");
  EXPECT_EQ(run(c, "INSERT INTO logs (preset_id, date) VALUES (999, '2024-01-02');"), "FOREIGN KEY constraint failed");
  EXPECT_EQ(run(c, "INSERT INTO dismissed_items (item_type, item_key, dismissed_at) VALUES ('email', 'k', 'now');"),
            "");
  // Uniqueness is on the pair item_type and item_key, so the same key under the type calendar is
  // accepted next.
  EXPECT_EQ(run(c, "INSERT INTO dismissed_items (item_type, item_key, dismissed_at) VALUES ('email', 'k', 'later');"),
            "UNIQUE constraint failed: dismissed_items.item_type, dismissed_items.item_key");
  EXPECT_EQ(run(c, "INSERT INTO dismissed_items (item_type, item_key, dismissed_at) VALUES ('calendar', 'k', 'x');"),
            "");

  // Ids are never given again.
  ASSERT_EQ(run(c, "DELETE FROM logs;"), "");
  ASSERT_EQ(run(c, "INSERT INTO logs (date) VALUES ('2024-02-01');"), "");
  // AUTOINCREMENT keeps the highest id ever used, so after logs 1 and 2 are deleted the next one
  // gets 3. The two refused inserts above used up no id.
  EXPECT_EQ(one(c, "SELECT id FROM logs"), "3");
}

// A failing statement of the second batch skips the rest of it, silently;
// start-up goes on with what came before.
TEST_F(DbInit, ASecondBatchFailureIsIgnoredAndSkipsTheRest) {
  fs::create_directories(folder());
  {
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open((folder() / "billowmere.db").c_str(), &old), SQLITE_OK);
    // This app_settings carries an extra third column, which is enough to make init's second batch
    // fail.
    ASSERT_EQ(run(old, "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, extra TEXT);"), "");
    sqlite3_close(old);
  }
  sqlite3* c = init_ok(folder());
  ASSERT_TRUE(c);
  // There are no default settings and neither later table exists, so the batch stopped at a
  // failing statement and skipped the rest. Init still succeeded, and logs still has its
  // created_at column.
  EXPECT_EQ(one(c, "SELECT count(*) FROM app_settings"), "0");
  EXPECT_EQ(one(c, "SELECT count(*) FROM sqlite_master WHERE name IN ('dismissed_items', 'email_log_items')"), "0");
  EXPECT_EQ(columns(c, "logs").back(), "created_at|TEXT|1|datetime('now')|0");
}

TEST_F(DbInit, AFileThatIsNotADatabaseFails) {
  fs::create_directories(folder());
  // 4096 bytes of z fill what SQLite expects to be its header page, so opening the file fails with
  // SQLite's own message.
  std::ofstream(folder() / "billowmere.db") << std::string(4096, 'z');
  Result<Connection> r = db::init(folder());
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "file is not a database");
}

TEST_F(DbInit, AFolderThatCannotBeMadeAnswersTheSystemsMessage) {
  std::ofstream(env.root() / "plainfile") << "x";
  // A regular file in the middle of the path makes folder creation fail with ENOTDIR, and its
  // strerror text becomes the error.
  Result<Connection> r = db::init(env.root() / "plainfile" / "com.billowmere.app");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a directory");
}

TEST_F(DbInit, APathThatIsNotUtf8Fails) {
  // A lone 0xff byte is never valid UTF-8, so the folder name cannot be turned into a UTF-8 path.
  Result<Connection> r = db::init(env.root() / "bad\xff");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "database path is not valid UTF-8");
}

// An older database: logs without created_at, already holding rows, with
// e-mail items pointing at them and a counter above the highest id.
TEST_F(DbInit, AnOlderLogsTableWithRowsIsRebuiltWithCreatedAt) {
  fs::create_directories(folder());
  {
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open((folder() / "billowmere.db").c_str(), &old), SQLITE_OK);
    // Logs 3 and 7 remain. Log 40 is inserted and then deleted, so the AUTOINCREMENT counter sits
    // at 40, above the highest id left. The e-mail item refers to log 7.
    ASSERT_EQ(run(old,
                  "CREATE TABLE clients (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                  "nicknames TEXT NOT NULL DEFAULT '[]', weekly_target REAL NOT NULL DEFAULT 0, sf_url TEXT, "
                  "domain_match TEXT, color TEXT);"
                  "CREATE TABLE internal_presets (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                  "default_duration REAL NOT NULL DEFAULT 1, auto_submit INTEGER NOT NULL DEFAULT 0);"
                  "CREATE TABLE logs (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                  "client_id INTEGER REFERENCES clients(id) ON DELETE SET NULL, "
                  "preset_id INTEGER REFERENCES internal_presets(id) ON DELETE SET NULL, date TEXT NOT NULL, "
                  "hours REAL NOT NULL DEFAULT 0, notes TEXT NOT NULL DEFAULT '');"
                  "CREATE TABLE email_log_items (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                  "log_id INTEGER NOT NULL REFERENCES logs(id) ON DELETE CASCADE, conversation_id TEXT NOT NULL, "
                  "subject TEXT NOT NULL, sent_on TEXT NOT NULL, minutes_assigned INTEGER NOT NULL);"
                  "INSERT INTO clients (name) VALUES ('Acme');"
                  "INSERT INTO internal_presets (name) VALUES ('Admin');"
                  "INSERT INTO logs (id, client_id, preset_id, date, hours, notes) VALUES "
                  "(3, 1, NULL, '2023-05-01', 1.25, 'first'), (7, NULL, 1, '2023-05-02', 2, 'second');"
                  "INSERT INTO logs (id, date) VALUES (40, 'gone');"
                  "DELETE FROM logs WHERE id = 40;"
                  "INSERT INTO email_log_items (log_id, conversation_id, subject, sent_on, minutes_assigned) "
                  "VALUES (7, 'conv', 'Subj', '2023-05-02T09:00:00', 45);"),
              "");
    sqlite3_close(old);
  }
  sqlite3* c = init_ok(folder());
  ASSERT_TRUE(c);
  // SQLite's ALTER TABLE ADD COLUMN refuses a NOT NULL column whose default is an expression, so
  // getting created_at with this default requires building the table anew.
  EXPECT_EQ(columns(c, "logs").back(), "created_at|TEXT|1|datetime('now')|0");
  // Ids, references, dates and notes survive the copy; hours shows 2.0 because it is read back
  // from REAL.
  EXPECT_EQ(rows(c, "SELECT id, client_id, preset_id, date, hours, notes FROM logs ORDER BY id"),
            (std::vector<std::string>{"3|1|NULL|2023-05-01|1.25|first", "7|NULL|1|2023-05-02|2.0|second"}));
  // Existing rows carry the time of the rebuild.
  EXPECT_EQ(one(c, "SELECT count(*) FROM logs WHERE abs(strftime('%s','now') - strftime('%s', created_at)) < 60"),
            "2");
  // The item for log 7 is still there, so replacing the old table did not trigger the ON DELETE
  // CASCADE.
  EXPECT_EQ(rows(c, "SELECT log_id, conversation_id, minutes_assigned FROM email_log_items"),
            (std::vector<std::string>{"7|conv|45"}));
  EXPECT_EQ(rows(c, "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='logs' ORDER BY name"),
            (std::vector<std::string>{"idx_logs_client", "idx_logs_client_date", "idx_logs_date"}));
  // No working table named logs_ followed by something is left behind.
  EXPECT_EQ(one(c, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'logs_%'"), "0");

  // The delete rules still hold on the rebuilt table, and ids go on above the old counter.
  ASSERT_EQ(run(c, "INSERT INTO logs (date) VALUES ('2024-01-01');"), "");
  // The new id is 41, one above the old counter of 40, so the sequence value was carried over.
  EXPECT_EQ(one(c, "SELECT id FROM logs WHERE date='2024-01-01'"), "41");
  EXPECT_TRUE(std::regex_match(one(c, "SELECT created_at FROM logs WHERE id=41"),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  ASSERT_EQ(run(c, "DELETE FROM clients;"), "");
  EXPECT_EQ(one(c, "SELECT client_id FROM logs WHERE id=3"), "NULL");
  ASSERT_EQ(run(c, "DELETE FROM logs WHERE id=7;"), "");
  EXPECT_EQ(one(c, "SELECT count(*) FROM email_log_items"), "0");
  EXPECT_EQ(run(c, "INSERT INTO logs (client_id, date) VALUES (999, 'x');"), "FOREIGN KEY constraint failed");
  // foreign_keys is back on after the rebuild, which the refused insert just above also shows.
  EXPECT_EQ(one(c, "PRAGMA foreign_keys"), "1");
  // The older internal_presets lacked default_note, so that migration runs here as well.
  EXPECT_EQ(columns(c, "internal_presets").back(), "default_note|TEXT|1|''|0");
  EXPECT_EQ(rows(c, "SELECT key, value FROM app_settings ORDER BY key"), kDefaults);
}

// ---- the handle ----

Connection memory_db() {
  sqlite3* c = nullptr;
  // Each call opens a separate in-memory database, so two calls never share tables.
  sqlite3_open(":memory:", &c);
  return Connection(c);
}

TEST(DatabaseHandle, UnsetIsFatal) {
  testing::TempFolders env;
  Database db;
  // Under this scope each fatal error below arrives as a FatalUnwind that the test can catch.
  FatalUnwindScope scope;
  try {
    db.lock();
    FAIL() << "lock answered";
  } catch (const FatalUnwind& u) {
    EXPECT_EQ(u.message.value_or(""), "DB not initialized");
  }
  // Both entry points and get_setting are fatal on an unset handle; none of them falls back to a
  // default.
  EXPECT_THROW(db.lock_unless_poisoned(), FatalUnwind);
  EXPECT_THROW(get_setting(db, "work_start", "08:00"), FatalUnwind);
  std::string text = testing::read_file(env.tmp() / "billowmere_crash.txt");
  // The fatal path writes billowmere_crash.txt in the temp folder, ending in a colon, a newline
  // and the message.
  EXPECT_TRUE(text.ends_with(":\nDB not initialized\n")) << text;
}

TEST(DatabaseHandle, SetOnceKeepsTheFirstConnection) {
  Database db;
  EXPECT_FALSE(db.is_set());
  // An empty Connection is refused and leaves the handle unset.
  EXPECT_FALSE(db.set(Connection()));
  EXPECT_FALSE(db.is_set());
  Connection opened = memory_db();
  sqlite3* first = opened.get();
  ASSERT_EQ(run(first, "CREATE TABLE mark (x);"), "");
  EXPECT_TRUE(db.set(std::move(opened)));
  EXPECT_FALSE(db.set(memory_db()));  // closed, not kept
  EXPECT_TRUE(db.is_set());
  auto g = db.lock();
  // The guard hands out the first handle, and the mark table proves it is the same database.
  EXPECT_EQ(g.conn(), first);
  EXPECT_EQ(one(g, "SELECT count(*) FROM sqlite_master WHERE name='mark'"), "1");
}

TEST(DatabaseHandle, AFatalErrorUnderTheLockPoisonsIt) {
  testing::TempFolders env;
  Database db;
  db.set(memory_db());
  ASSERT_EQ(run(db.lock(), "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                           "INSERT INTO app_settings VALUES ('work_start', '07:45');"),
            "");
  // Before any poisoning, get_setting returns the stored value instead of its default.
  EXPECT_EQ(get_setting(db, "work_start", "08:00"), "07:45");
  FatalUnwindScope scope;
  {
    auto g = db.lock();  // an ordinary hold does not poison
  }
  EXPECT_TRUE(db.lock_unless_poisoned().ok());
  try {
    // The guard is still alive when fatal throws, which is what poisons the lock; the plain hold
    // just above released it normally.
    auto g = db.lock();
    fatal("broken while holding the lock");
  } catch (const FatalUnwind&) {
  }
  EXPECT_FALSE(db.lock_unless_poisoned().ok());
  // Once poisoned, get_setting answers its default of 08:00 rather than failing, while lock()
  // itself is fatal with its own message.
  EXPECT_EQ(get_setting(db, "work_start", "08:00"), "08:00");
  try {
    db.lock();
    FAIL() << "a poisoned lock answered";
  } catch (const FatalUnwind& u) {
    EXPECT_EQ(u.message.value_or(""), "DB lock poisoned");
  }
}

}  // namespace
}  // namespace bm
