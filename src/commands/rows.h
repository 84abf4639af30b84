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

// The answer of an insert, written before the row is stored: `record`, the
// new row as the command answers it (its id the first member, 0 until the
// row has one), with room for the id and for the answer's wrapping on its way
// to the page (kAnswerWrapRoom). Once the row is stored nothing is allocated,
// so a stored row is never answered as a failure, which a retry would store
// a second time.
class InsertAnswer {
 public:
  template <class T>
  explicit InsertAnswer(const T& record) {
    write_json(text_, record);
    text_.reserve(text_.size() + kIdRoom + kAnswerWrapRoom);
  }
  // The answer, the row's id in place of the 0.
  Reply with_id(int64_t id) &&;

 private:
  static constexpr std::size_t kIdRoom = 20;  // the digits of any id, its sign included
  std::string text_;
};

// One insert under the lock, answered with `record` and the id the row got.
template <class T, class Bind>
Reply insert_and_answer(Database& db, std::string_view sql_text, Bind bind, const T& record) {
  InsertAnswer answer(record);
  BM_TRY_ASSIGN(int64_t id, run_insert(db, sql_text, bind));
  return std::move(answer).with_id(id);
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
