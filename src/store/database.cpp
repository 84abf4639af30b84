#include "store/database.h"

#include <new>
#include <system_error>

#include "runtime/crash.h"
#include "runtime/out_of_memory.h"
#include "store/sql.h"
#include "text/utf8.h"

namespace bm {

Database DB;

namespace db {

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

constexpr const char* kPragmas =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA foreign_keys = ON;";

// Once a checkpoint has emptied the write-ahead log, the log file is cut back
// to this size, so that one large write does not keep its disk space. Above
// what the automatic checkpoints let the log reach in ordinary use (about
// 4 MiB), so that ordinary use never cuts and regrows it.
constexpr const char* kJournalSizeLimit = "PRAGMA journal_size_limit = 8388608;";

// The reports read logs by date range all over the file; a cache that holds
// the file spares them re-reading its pages (520 weekly totals of 100,000
// logs: about 260 ms with SQLite's 2 MiB, 60 ms once the cache holds the
// file's 9 MB). Pages are taken only as they are read, so a small database
// costs no more than before.
constexpr const char* kCacheSize = "PRAGMA cache_size = -65536;";  // KiB: 64 MiB at the most

constexpr const char* kSchema1 =
    "CREATE TABLE IF NOT EXISTS clients (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
    "nicknames TEXT NOT NULL DEFAULT '[]', weekly_target REAL NOT NULL DEFAULT 0, sf_url TEXT, "
    "domain_match TEXT, color TEXT);"
    "CREATE TABLE IF NOT EXISTS internal_presets (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
    "default_duration REAL NOT NULL DEFAULT 1, auto_submit INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS note_templates (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, "
    "shortcode TEXT);"
    "CREATE TABLE IF NOT EXISTS logs (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "client_id INTEGER REFERENCES clients(id) ON DELETE SET NULL, "
    "preset_id INTEGER REFERENCES internal_presets(id) ON DELETE SET NULL, date TEXT NOT NULL, "
    "hours REAL NOT NULL DEFAULT 0, notes TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS idx_logs_date ON logs(date);"
    "CREATE INDEX IF NOT EXISTS idx_logs_client ON logs(client_id);";

constexpr const char* kMigration1 = "ALTER TABLE internal_presets ADD COLUMN default_note TEXT NOT NULL DEFAULT ''";
constexpr const char* kMigration2 = "ALTER TABLE logs ADD COLUMN created_at TEXT NOT NULL DEFAULT (datetime('now'))";

constexpr const char* kSchema2 =
    "CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "INSERT OR IGNORE INTO app_settings VALUES ('work_start', '08:00');"
    "INSERT OR IGNORE INTO app_settings VALUES ('work_end', '17:00');"
    "INSERT OR IGNORE INTO app_settings VALUES ('reminder_enabled', 'true');"
    "INSERT OR IGNORE INTO app_settings VALUES ('email_notify_enabled', 'true');"
    "INSERT OR IGNORE INTO app_settings VALUES ('last_email_poll', '1970-01-01T00:00:00Z');"
    "CREATE TABLE IF NOT EXISTS dismissed_items (id INTEGER PRIMARY KEY AUTOINCREMENT, item_type TEXT NOT NULL, "
    "item_key TEXT NOT NULL, dismissed_at TEXT NOT NULL, UNIQUE(item_type, item_key));"
    "CREATE TABLE IF NOT EXISTS email_log_items (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "log_id INTEGER NOT NULL REFERENCES logs(id) ON DELETE CASCADE, conversation_id TEXT NOT NULL, "
    "subject TEXT NOT NULL, sent_on TEXT NOT NULL, minutes_assigned INTEGER NOT NULL);";

constexpr const char* kProgressIndex = "CREATE INDEX IF NOT EXISTS idx_logs_client_date ON logs(client_id, date);";

bool logs_has_created_at(sqlite3* conn) {
  Result<sql::Stmt> s = sql::Stmt::prepare(conn, "SELECT 1 FROM pragma_table_info('logs') WHERE name = 'created_at'");
  return s.ok() && s->step().value_or(false);
}

// SQLite adds a column with an expression default only to an empty table, so
// an older logs table that holds rows is rebuilt with the column. Ids, data and
// the id counter are kept; the existing rows get the time of the rebuild as
// created_at. Foreign keys are off meanwhile, or dropping the old table would
// cascade into email_log_items. All or nothing: on any failure the old table
// stays as it was.
// The rebuild's statements inside its transaction.
Status copy_logs_with_created_at(sqlite3* conn) {
  BM_TRY(sql::exec(conn,
                   "CREATE TABLE logs_rebuilt (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                   "client_id INTEGER REFERENCES clients(id) ON DELETE SET NULL, "
                   "preset_id INTEGER REFERENCES internal_presets(id) ON DELETE SET NULL, date TEXT NOT NULL, "
                   "hours REAL NOT NULL DEFAULT 0, notes TEXT NOT NULL DEFAULT '', "
                   "created_at TEXT NOT NULL DEFAULT (datetime('now')));"
                   "INSERT INTO logs_rebuilt (id, client_id, preset_id, date, hours, notes, created_at) "
                   "SELECT id, client_id, preset_id, date, hours, notes, datetime('now') FROM logs;"));
  int64_t old_seq = 0;
  {
    Result<sql::Stmt> s = sql::Stmt::prepare(conn, "SELECT seq FROM sqlite_sequence WHERE name = 'logs'");
    if (s.ok() && s->step().value_or(false)) old_seq = s->col_i64(0);
  }
  BM_TRY(sql::exec(conn,
                   "DROP TABLE logs;"
                   "ALTER TABLE logs_rebuilt RENAME TO logs;"
                   "CREATE INDEX IF NOT EXISTS idx_logs_date ON logs(date);"
                   "CREATE INDEX IF NOT EXISTS idx_logs_client ON logs(client_id);"));
  // Ids of rows deleted before the rebuild are still never given again.
  BM_TRY_ASSIGN(sql::Stmt s, sql::Stmt::prepare(conn, "UPDATE sqlite_sequence SET seq = max(seq, ?1) WHERE name = 'logs'"));
  return s.bind(1, old_seq).run();
}

void rebuild_logs_with_created_at(sqlite3* conn) {
  if (!sql::exec(conn, "PRAGMA foreign_keys = OFF;").ok()) return;
  if (Result<sql::Transaction> tx = sql::Transaction::begin(conn)) {
    // A failure rolls back: the old table stays as it was.
    if (copy_logs_with_created_at(conn).ok()) (void)tx->commit();
  }
  (void)sql::exec(conn, "PRAGMA foreign_keys = ON;");  // as every start sets it
}

Result<Connection> open_and_migrate(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error{ec.message()};

  const std::string path = (folder / "billowmere.db").string();
  if (path.find('\0') != std::string::npos) return Error{"database path holds a NUL character"};
  if (!text::is_valid_utf8(path)) return Error{"database path is not valid UTF-8"};

  sqlite3* opened = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &opened, kOpenFlags, nullptr);
  Connection conn(opened);
  if (rc != SQLITE_OK) return Error{sql::errmsg(opened)};  // no connection: SQLite could not allocate one
  sqlite3_extended_result_codes(conn.get(), 1);
  sqlite3_busy_timeout(conn.get(), 5000);

  BM_TRY(sql::exec(conn.get(), kPragmas));
  (void)sql::exec(conn.get(), kJournalSizeLimit);  // a failure only leaves the log file larger
  (void)sql::exec(conn.get(), kCacheSize);         // a failure only costs speed
  BM_TRY(sql::exec(conn.get(), kSchema1));

  // On every start after the first both columns exist; the duplicate is ignored.
  (void)sql::exec(conn.get(), kMigration1);
  (void)sql::exec(conn.get(), kMigration2);
  if (!logs_has_created_at(conn.get())) rebuild_logs_with_created_at(conn.get());

  (void)sql::exec(conn.get(), kSchema2);  // errors ignored: start-up goes on with what it did
  // Serves the per-client sums of one week (client progress), which otherwise
  // visit every log of each client; a failure only costs speed.
  (void)sql::exec(conn.get(), kProgressIndex);
  return conn;
}

}  // namespace

Result<Connection> init(const std::filesystem::path& folder) {
  return within_memory([&] { return open_and_migrate(folder); });
}

}  // namespace db

Database::~Database() {
  // The process-wide handle is never closed; background tasks may still use it
  // while static objects are destroyed.
  if (this != &DB && conn_) sqlite3_close_v2(conn_);
}

bool Database::set(Connection conn) {
  std::lock_guard<std::mutex> g(set_mutex_);
  if (conn_) return false;  // the offered connection closes as it goes
  conn_ = conn.release();
  return conn_ != nullptr;
}

bool Database::is_set() const {
  std::lock_guard<std::mutex> g(set_mutex_);
  return conn_ != nullptr;
}

Database::Guard::~Guard() {
  // Memory freed by the time the holder lets go may let a failed rollback run.
  if (held_.owns()) (void)sql::roll_back_open(db_->conn_);
}

Database::Guard Database::lock() {
  if (!is_set()) fatal("DB not initialized");
  Result<PoisoningMutex::Guard> held = mutex_.lock();
  if (!held) fatal("DB lock poisoned");
  if (!sql::roll_back_open(conn_)) {
    held->unlock();
    throw std::bad_alloc();
  }
  return Guard(*this, std::move(held).value());
}

Result<Database::Guard> Database::lock_unless_poisoned() {
  if (!is_set()) fatal("DB not initialized");
  Result<PoisoningMutex::Guard> held = mutex_.lock();
  if (!held) return Error{"DB lock poisoned"};
  if (!sql::roll_back_open(conn_)) {
    held->unlock();
    return Error{std::string(kNotEnoughMemory)};
  }
  return Guard(*this, std::move(held).value());
}

}  // namespace bm
