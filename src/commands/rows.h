// Small pieces that the record commands share: one statement by id, a list
// read row by row, and answers written as JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/frame.h"
#include "db.h"
#include "db_sql.h"
#include "model.h"

namespace bm::cmd {

// Reads `id`, runs `sql` with ?1 bound to it under the lock; answers null or
// the database's message.
Reply run_by_id(CommandContext& ctx, Args& a, std::string_view sql);

// Steps through every row, reading each with read(stmt, T&, err). The first
// row that cannot be read, or a failing step, ends the list with its text.
template <class T, class Read>
bool read_rows(sqlite3* conn, sql::Stmt& s, std::vector<T>& out, std::string& err, Read read) {
  out.clear();
  for (;;) {
    int rc = s.step();
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) {
      err = sql::errmsg(conn);
      return false;
    }
    T item{};
    if (!read(s, item, err)) return false;
    out.push_back(std::move(item));
  }
}

// Prepares `sql` and reads every row into `out`.
template <class T, class Read>
bool query_rows(sqlite3* conn, std::string_view sql_text, std::vector<T>& out, std::string& err, Read read) {
  sql::Stmt s(conn, sql_text);
  if (!s.ok()) {
    err = sql::errmsg(conn);
    return false;
  }
  return read_rows(conn, s, out, err, read);
}

template <class T>
Reply json_list_reply(const std::vector<T>& list);

// A whole list under one hold of the lock, answered once the lock is released.
template <class T, class Read>
Reply list_command(Database& db, std::string_view sql_text, Read read) {
  std::vector<T> list;
  std::string err;
  bool ok;
  {
    auto g = db.lock();
    ok = query_rows(g, sql_text, list, err, read);
  }
  return ok ? json_list_reply(list) : Reply::error(err);
}

// Runs one writing statement under the lock, bind(stmt) binding its
// parameters; with `rowid`, reads the new row's id under the same hold.
// Answers "" or the database's message.
template <class Bind>
std::string run_write(Database& db, std::string_view sql_text, Bind bind, int64_t* rowid = nullptr) {
  auto g = db.lock();
  sql::Stmt s(g, sql_text);
  if (!s.ok()) return sql::errmsg(g);
  bind(s);
  if (s.step() != SQLITE_DONE) return sql::errmsg(g);
  if (rowid) *rowid = sqlite3_last_insert_rowid(g);
  return {};
}

template <class T>
Reply json_reply(const T& value) {
  std::string out;
  write_json(out, value);
  return Reply::value(std::move(out));
}

template <class T>
Reply json_list_reply(const std::vector<T>& list) {
  std::string out;
  out.reserve(64 + list.size() * 192);  // one buffer, grown rarely
  write_json_list(out, list);
  return Reply::value(std::move(out));
}

}  // namespace bm::cmd
