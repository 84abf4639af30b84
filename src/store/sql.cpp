#include "store/sql.h"

#include "platform/folders.h"

namespace bm::sql {

Stmt::Stmt(sqlite3* db, std::string_view text) : db_(db) {
  if (sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

Stmt::Stmt(Stmt&& o) noexcept : db_(o.db_), stmt_(o.stmt_), bind_rc_(o.bind_rc_) { o.stmt_ = nullptr; }

static void keep_first(int& acc, int rc) {
  if (acc == SQLITE_OK && rc != SQLITE_OK) acc = rc;
}

Stmt& Stmt::bind(int i, int64_t v) {
  keep_first(bind_rc_, sqlite3_bind_int64(stmt_, i, v));
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  keep_first(bind_rc_, sqlite3_bind_double(stmt_, i, v));
  return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
  keep_first(bind_rc_, sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Stmt& Stmt::bind(int i, const std::optional<std::string>& v) {
  return v ? bind(i, std::string_view(*v)) : bind_null(i);
}
Stmt& Stmt::bind(int i, const std::optional<int64_t>& v) { return v ? bind(i, *v) : bind_null(i); }
Stmt& Stmt::bind_null(int i) {
  keep_first(bind_rc_, sqlite3_bind_null(stmt_, i));
  return *this;
}

int Stmt::step() {
  if (bind_rc_ != SQLITE_OK) return bind_rc_;
  return sqlite3_step(stmt_);
}

void Stmt::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_rc_ = SQLITE_OK;
}

std::string Stmt::col_text(int c) const {
  const unsigned char* p = sqlite3_column_text(stmt_, c);
  int n = sqlite3_column_bytes(stmt_, c);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::string errmsg(sqlite3* db) { return sqlite3_errmsg(db); }

std::string exec(sqlite3* db, const char* batch) {
  char* err = nullptr;
  if (sqlite3_exec(db, batch, nullptr, nullptr, &err) == SQLITE_OK) return {};
  std::string msg = err ? err : sqlite3_errmsg(db);
  sqlite3_free(err);
  return msg;
}

static const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

static bool bad_type(const Stmt& s, int c, std::string& err) {
  const char* name = sqlite3_column_name(s.get(), c);
  err = std::string("Invalid column type ") + type_name(s.col_type(c)) + " at index: " + std::to_string(c) +
        ", name: " + (name ? name : "");
  return false;
}

bool get_i64(const Stmt& s, int c, int64_t& out, std::string& err) {
  if (s.col_type(c) != SQLITE_INTEGER) return bad_type(s, c, err);
  out = s.col_i64(c);
  return true;
}

bool get_f64(const Stmt& s, int c, double& out, std::string& err) {
  int t = s.col_type(c);
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return bad_type(s, c, err);
  out = t == SQLITE_INTEGER ? static_cast<double>(s.col_i64(c)) : s.col_f64(c);
  return true;
}

bool get_text(const Stmt& s, int c, std::string& out, std::string& err) {
  if (s.col_type(c) != SQLITE_TEXT) return bad_type(s, c, err);
  out = s.col_text(c);
  // Text we answer must be valid JSON text; a value changed outside the
  // program may not be UTF-8, and then it cannot be read as text.
  if (!platform::is_valid_utf8(out)) {
    const char* name = sqlite3_column_name(s.get(), c);
    err = "Invalid UTF-8 text at index: " + std::to_string(c) + ", name: " + (name ? name : "");
    out.clear();
    return false;
  }
  return true;
}

bool get_opt_i64(const Stmt& s, int c, std::optional<int64_t>& out, std::string& err) {
  if (s.col_null(c)) {
    out.reset();
    return true;
  }
  int64_t v;
  if (!get_i64(s, c, v, err)) return false;
  out = v;
  return true;
}

bool get_opt_text(const Stmt& s, int c, std::optional<std::string>& out, std::string& err) {
  if (s.col_null(c)) {
    out.reset();
    return true;
  }
  std::string v;
  if (!get_text(s, c, v, err)) return false;
  out = std::move(v);
  return true;
}

bool get_bool(const Stmt& s, int c, bool& out, std::string& err) {
  int64_t v;
  if (!get_i64(s, c, v, err)) return false;
  out = v != 0;
  return true;
}

}  // namespace bm::sql
