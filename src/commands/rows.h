// Small pieces that the record commands share: one statement by id, a list
// read row by row, and answers written as JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/frame.h"
#include "context.h"
#include "model.h"
#include "store/database.h"
#include "store/rows.h"
#include "store/sql.h"

namespace bm::cmd {

// Reads `id`, runs `sql` with ?1 bound to it under the lock; answers null or
// the database's message.
Reply run_by_id(CommandContext& ctx, Args& a, std::string_view sql);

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
    ok = sql::query_rows(g, sql_text, list, err, read);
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
