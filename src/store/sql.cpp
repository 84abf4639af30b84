/*
 * Wraps SQLite's C interface. Stmt owns one prepared statement and keeps the first bind failure,
 * which it answers at step or run. Transaction holds a BEGIN IMMEDIATE until commit, or rolls back
 * when dropped. The typed getters check a column's storage type, and UTF-8 for text, before
 * reading it. Every path that meets SQLite's out-of-memory code throws std::bad_alloc instead of
 * answering an error text, so callers can tell exhaustion from an ordinary failure.
 */
#include "store/sql.h"

#include <new>
#include <utility>

#include "text/utf8.h"

namespace bm::sql {

namespace {

// The low byte of an extended code is its primary code; SQLITE_IOERR_NOMEM's low byte is
// SQLITE_IOERR, so it is compared whole.
bool is_out_of_memory(int code) { return (code & 0xff) == SQLITE_NOMEM || code == SQLITE_IOERR_NOMEM; }

}  // namespace

Result<Stmt> Stmt::prepare(sqlite3* db, std::string_view text) {
  sqlite3_stmt* stmt = nullptr;
  // A text without a statement prepares to nothing, which is refused too.
  if (sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &stmt, nullptr) != SQLITE_OK || !stmt) {
    // The statement may be null here, and finalizing null does nothing.
    sqlite3_finalize(stmt);
    return Error{errmsg(db)};
  }
  return Stmt(db, stmt);
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

// The moved-from object's destructor then finalizes null, which does nothing.
Stmt::Stmt(Stmt&& o) noexcept : db_(o.db_), stmt_(o.stmt_), bind_rc_(o.bind_rc_) { o.stmt_ = nullptr; }

// The first failure is kept for step() and run(), by its code: a later bind
// that succeeds clears the connection's error.
void Stmt::keep_bind(int rc) {
  // Memory exhaustion throws even after an earlier bind has failed.
  if (is_out_of_memory(rc)) throw std::bad_alloc();
  if (bind_rc_ == SQLITE_OK && rc != SQLITE_OK) bind_rc_ = rc;
}

Error Stmt::bind_failure() const { return Error{sqlite3_errstr(bind_rc_)}; }

Stmt& Stmt::bind(int i, int64_t v) {
  keep_bind(sqlite3_bind_int64(stmt_, i, v));
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  keep_bind(sqlite3_bind_double(stmt_, i, v));
  return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `v` need not outlive the call.
  keep_bind(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Stmt& Stmt::bind(int i, const std::optional<std::string>& v) {
  return v ? bind(i, std::string_view(*v)) : bind_null(i);
}
Stmt& Stmt::bind(int i, const std::optional<int64_t>& v) { return v ? bind(i, *v) : bind_null(i); }
Stmt& Stmt::bind_null(int i) {
  keep_bind(sqlite3_bind_null(stmt_, i));
  return *this;
}

Result<bool> Stmt::step() {
  // A failed bind never runs the statement; the stored code's text is used because the
  // connection's message may have been replaced since.
  if (bind_rc_ != SQLITE_OK) return bind_failure();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Error{errmsg(db_)};
}

Status Stmt::run() {
  if (bind_rc_ != SQLITE_OK) return bind_failure();
  // A statement that yields a row counts as failed here.
  if (sqlite3_step(stmt_) != SQLITE_DONE) return Error{errmsg(db_)};
  return {};
}

// Clears the bindings and the kept bind failure too, so the statement can be bound and run afresh.
void Stmt::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_rc_ = SQLITE_OK;
}

std::string Stmt::col_text(int c) const {
  const unsigned char* p = sqlite3_column_text(stmt_, c);
  int n = sqlite3_column_bytes(stmt_, c);
  // The bytes are read after the text, the order SQLite needs for the length to match; a NULL
  // column gives an empty string.
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::string errmsg(sqlite3* db) {
  if (is_out_of_memory(sqlite3_errcode(db))) throw std::bad_alloc();
  return sqlite3_errmsg(db);
}

Status exec(sqlite3* db, const char* batch) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db, batch, nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  if (is_out_of_memory(rc)) {
    sqlite3_free(err);
    throw std::bad_alloc();
  }
  // sqlite3_exec's own message is preferred; it must be released with sqlite3_free.
  std::string msg = err ? err : sqlite3_errmsg(db);
  sqlite3_free(err);
  return Error{std::move(msg)};
}

bool roll_back_open(sqlite3* conn) noexcept {
  if (sqlite3_get_autocommit(conn)) return true;
  (void)sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);  // whether it ran is read below
  // Success is judged by the autocommit state afterwards, not by ROLLBACK's code; false means a
  // transaction is still open.
  return sqlite3_get_autocommit(conn) != 0;
}

Result<Transaction> Transaction::begin(sqlite3* conn) {
  // IMMEDIATE takes the write lock at once, so a busy database fails here rather than at a later
  // write.
  BM_TRY(exec(conn, "BEGIN IMMEDIATE"));
  return Transaction(conn);
}

Transaction::Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}

Transaction::~Transaction() {
  // Nothing of an uncommitted transaction stays. A rollback that cannot run
  // leaves it open on the connection, which the database's lock rolls back
  // again before anyone else writes (Database).
  if (conn_) (void)roll_back_open(conn_);
}

bool Transaction::open() const { return conn_ && !sqlite3_get_autocommit(conn_); }

// conn_ stays set after a commit, and the destructor's roll_back_open then returns at once,
// because autocommit is back on.
Status Transaction::commit() { return exec(conn_, "COMMIT"); }

static const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// Example: a NULL weekly_target read at index 3 gives "Invalid column type Null at index: 3, name:
// weekly_target".
static Error bad_type(const Stmt& s, int c) {
  const char* name = sqlite3_column_name(s.get(), c);
  return Error{std::string("Invalid column type ") + type_name(s.col_type(c)) + " at index: " + std::to_string(c) +
               ", name: " + (name ? name : "")};
}

Result<int64_t> get_i64(const Stmt& s, int c) {
  if (s.col_type(c) != SQLITE_INTEGER) return bad_type(s, c);
  return s.col_i64(c);
}

Result<double> get_f64(const Stmt& s, int c) {
  int t = s.col_type(c);
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return bad_type(s, c);
  // Integers widen, so a REAL column holding the integer 2 reads as 2.0.
  return t == SQLITE_INTEGER ? static_cast<double>(s.col_i64(c)) : s.col_f64(c);
}

Result<std::string> get_text(const Stmt& s, int c) {
  if (s.col_type(c) != SQLITE_TEXT) return bad_type(s, c);
  std::string out = s.col_text(c);
  // Text we answer must be valid JSON text; a value changed outside the
  // program may not be UTF-8, and then it cannot be read as text.
  if (!text::is_valid_utf8(out)) {
    const char* name = sqlite3_column_name(s.get(), c);
    return Error{"Invalid UTF-8 text at index: " + std::to_string(c) + ", name: " + (name ? name : "")};
  }
  return out;
}

Result<std::optional<int64_t>> get_opt_i64(const Stmt& s, int c) {
  // Only NULL gives an empty optional; any other type that is not an integer still fails.
  if (s.col_null(c)) return std::optional<int64_t>();
  BM_TRY_ASSIGN(int64_t v, get_i64(s, c));
  return std::optional<int64_t>(v);
}

Result<std::optional<std::string>> get_opt_text(const Stmt& s, int c) {
  if (s.col_null(c)) return std::optional<std::string>();
  BM_TRY_ASSIGN(std::string v, get_text(s, c));
  return std::optional<std::string>(std::move(v));
}

Result<bool> get_bool(const Stmt& s, int c) {
  BM_TRY_ASSIGN(int64_t v, get_i64(s, c));
  // Any nonzero integer is true; a text value fails as a wrong type.
  return v != 0;
}

}  // namespace bm::sql
