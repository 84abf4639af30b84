// Small pieces that the record commands share: one statement by id, a list
// read row by row, one write, and answers written as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/frame.h"
#include "context.h"
#include "model.h"
#include "status.h"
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
  Result<std::vector<T>> list = [&] {
    auto g = db.lock();
    return sql::query_rows<T>(g, sql_text, read);
  }();
  if (!list) return list.take_error();
  return json_list_reply(*list);
}

// Runs one writing statement under the lock, bind(stmt) binding its
// parameters. Fails with the database's message.
template <class Bind>
Status run_write(Database& db, std::string_view sql_text, Bind bind) {
  auto g = db.lock();
  BM_TRY_ASSIGN(sql::Stmt s, sql::Stmt::prepare(g, sql_text));
  bind(s);
  return s.run();
}

// The same for an insert: answers the new row's id, read under the same hold.
template <class Bind>
Result<int64_t> run_insert(Database& db, std::string_view sql_text, Bind bind) {
  auto g = db.lock();
  BM_TRY_ASSIGN(sql::Stmt s, sql::Stmt::prepare(g, sql_text));
  bind(s);
  BM_TRY(s.run());
  return static_cast<int64_t>(sqlite3_last_insert_rowid(g));
}

// One logs row read as a LogEntry from the columns id, client_id, preset_id,
// date, hours, notes, in that order from the first.
Result<LogEntry> read_log_entry(const sql::Stmt& s);

// Null for a write that succeeded, else its error text.
inline Reply null_reply(Status done) {
  if (!done) return done.take_error();
  return Reply::null();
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
