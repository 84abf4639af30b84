// Small RAII helpers over prepared statements; errors are SQLite's own text,
// except for SQLite running out of memory, which is thrown as std::bad_alloc:
// the program's own running out of memory and SQLite's are answered alike.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "status.h"

namespace bm::sql {

class Stmt {
 public:
  // Fails with the database's message when SQLite refuses the text.
  static Result<Stmt> prepare(sqlite3* db, std::string_view text);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt(Stmt&& o) noexcept;

  sqlite3_stmt* get() const { return stmt_; }

  // Binding (1-based). Failures surface on step(); running out of memory is
  // thrown at once.
  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, double v);
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const std::optional<std::string>& v);
  Stmt& bind(int i, const std::optional<int64_t>& v);
  Stmt& bind_null(int i);

  // One step: true when a row is there, false when the statement is done,
  // else the database's message.
  Result<bool> step();
  // One step of a statement that yields no row (a write).
  Status run();
  void reset();

  int64_t col_i64(int c) const { return sqlite3_column_int64(stmt_, c); }
  double col_f64(int c) const { return sqlite3_column_double(stmt_, c); }
  std::string col_text(int c) const;
  int col_type(int c) const { return sqlite3_column_type(stmt_, c); }
  bool col_null(int c) const { return col_type(c) == SQLITE_NULL; }

 private:
  Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void keep_bind(int rc);
  Error bind_failure() const;
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int bind_rc_ = SQLITE_OK;
};

// The connection's current error message; throws std::bad_alloc when the
// error is SQLite's running out of memory.
std::string errmsg(sqlite3* db);

// Runs a batch of statements; fails with the first failing statement's message.
Status exec(sqlite3* db, const char* batch);

// Rolls back the transaction open on `conn`, if one is; answers whether the
// connection is outside any transaction afterwards (a rollback needs memory,
// and may not run). Allocates nothing of ours and never throws: a command
// that ran out of memory unwinds through it.
bool roll_back_open(sqlite3* conn) noexcept;

// One explicit transaction (BEGIN IMMEDIATE) on a connection the caller holds
// locked. It is rolled back when it goes without a commit: an early return,
// an exception or a fatal error's unwinding leaves nothing of it.
class Transaction {
 public:
  static Result<Transaction> begin(sqlite3* conn);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction(Transaction&& o) noexcept;

  // SQLite ends a transaction by itself after some errors (a full disk, for one).
  bool open() const;
  Status commit();

 private:
  explicit Transaction(sqlite3* conn) : conn_(conn) {}
  sqlite3* conn_;
};

// Typed column reads: a stored value of another kind fails with
// "Invalid column type T at index: I, name: N" (T one of Null, Integer, Real, Text, Blob).
Result<int64_t> get_i64(const Stmt& s, int c);
Result<double> get_f64(const Stmt& s, int c);  // Integer read as the equal real
Result<std::string> get_text(const Stmt& s, int c);  // also fails on invalid UTF-8
Result<std::optional<int64_t>> get_opt_i64(const Stmt& s, int c);
Result<std::optional<std::string>> get_opt_text(const Stmt& s, int c);
Result<bool> get_bool(const Stmt& s, int c);  // Integer, non-zero is true

}  // namespace bm::sql
