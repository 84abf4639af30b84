// Small RAII helpers over prepared statements; errors are SQLite's own text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bm::sql {

class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view text);  // check ok() after
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt(Stmt&& o) noexcept;

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  // Binding (1-based). Failures surface on step().
  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, double v);
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const std::optional<std::string>& v);
  Stmt& bind(int i, const std::optional<int64_t>& v);
  Stmt& bind_null(int i);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  void reset();

  int64_t col_i64(int c) const { return sqlite3_column_int64(stmt_, c); }
  double col_f64(int c) const { return sqlite3_column_double(stmt_, c); }
  std::string col_text(int c) const;
  int col_type(int c) const { return sqlite3_column_type(stmt_, c); }
  bool col_null(int c) const { return col_type(c) == SQLITE_NULL; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int bind_rc_ = SQLITE_OK;
};

// The connection's current error message.
std::string errmsg(sqlite3* db);

// Runs a batch of statements; answers "" or the first failing statement's message.
std::string exec(sqlite3* db, const char* batch);

}  // namespace bm::sql

namespace bm::sql {

// Typed column reads: a stored value of another kind fails with
// "Invalid column type T at index: I, name: N" (T one of Null, Integer, Real, Text, Blob).
bool get_i64(const Stmt& s, int c, int64_t& out, std::string& err);
bool get_f64(const Stmt& s, int c, double& out, std::string& err);  // Integer read as the equal real
bool get_text(const Stmt& s, int c, std::string& out, std::string& err);  // also fails on invalid UTF-8
bool get_opt_i64(const Stmt& s, int c, std::optional<int64_t>& out, std::string& err);
bool get_opt_text(const Stmt& s, int c, std::optional<std::string>& out, std::string& err);
bool get_bool(const Stmt& s, int c, bool& out, std::string& err);  // Integer, non-zero is true

}  // namespace bm::sql
