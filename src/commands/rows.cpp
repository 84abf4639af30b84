/*
 * Holds the out-of-line shared row helpers: finishing an insert answer with its id, reading one
 * logs row, and running a write bound by id.
 */
#include "commands/rows.h"

#include <charconv>

namespace bm::cmd {

Reply InsertAnswer::with_id(int64_t id) && {
  // The record's JSON starts with {"id": followed by the single placeholder digit 0. kIdAt is that
  // digit's offset, so id 42 turns {"id":0 into {"id":42.
  constexpr std::size_t kIdAt = std::string_view("{\"id\":").size();
  char digits[kIdRoom];
  // Twenty bytes hold every int64 value, including the minus sign of the smallest one.
  const char* end = std::to_chars(digits, digits + sizeof digits, id).ptr;
  text_.replace(kIdAt, 1, digits, static_cast<std::size_t>(end - digits));  // within the room kept: no allocation
  return Reply::value(std::move(text_));
}

Result<LogEntry> read_log_entry(const sql::Stmt& s) {
  LogEntry e;
  BM_TRY_ASSIGN(e.id, sql::get_i64(s, 0));
  BM_TRY_ASSIGN(e.client_id, sql::get_opt_i64(s, 1));
  BM_TRY_ASSIGN(e.preset_id, sql::get_opt_i64(s, 2));
  BM_TRY_ASSIGN(e.date, sql::get_text(s, 3));
  BM_TRY_ASSIGN(e.hours, sql::get_f64(s, 4));
  BM_TRY_ASSIGN(e.notes, sql::get_text(s, 5));
  return e;
}

Reply run_by_id(CommandContext& ctx, Args& a, std::string_view sql_text) {
  BM_TRY_ASSIGN(int64_t id, a.i64("id"));
  return null_reply(run_write(ctx.db, sql_text, [id](sql::Stmt& s) { s.bind(1, id); }));
}

}  // namespace bm::cmd
