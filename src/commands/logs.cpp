#include "commands/handlers.h"
#include "commands/rows.h"

namespace bm::cmd {

namespace {

// The update, then the row read back under the same hold; a failed read
// keeps the update.
Result<LogEntry> update_and_read_back(sqlite3* conn, int64_t id, double hours, const std::string& notes,
                                      const std::string& date) {
  {
    BM_TRY_ASSIGN(sql::Stmt s, sql::Stmt::prepare(conn, "UPDATE logs SET hours=?1, notes=?2, date=?3 WHERE id=?4"));
    s.bind(1, hours).bind(2, std::string_view(notes)).bind(3, std::string_view(date)).bind(4, id);
    BM_TRY(s.run());
  }
  BM_TRY_ASSIGN(sql::Stmt q,
                sql::Stmt::prepare(conn, "SELECT id, client_id, preset_id, date, hours, notes FROM logs WHERE id=?1"));
  BM_TRY_ASSIGN(bool row, q.bind(1, id).step());
  if (!row) return Error{"Query returned no rows"};
  return read_log_entry(q);
}

}  // namespace

Reply create_log(CommandContext& ctx, Args& a) {
  BM_TRY_ASSIGN(LogInput in, a.record<LogInput>("data"));
  const LogEntry e{0, in.client_id, in.preset_id, std::move(in.date), in.hours, std::move(in.notes)};
  // created_at comes from the column's default: the hourly reminder counts by it.
  return insert_and_answer(
      ctx.db, "INSERT INTO logs (client_id, preset_id, date, hours, notes) VALUES (?1, ?2, ?3, ?4, ?5)",
      [&](sql::Stmt& s) {
        s.bind(1, e.client_id).bind(2, e.preset_id).bind(3, std::string_view(e.date));
        s.bind(4, e.hours).bind(5, std::string_view(e.notes));
      },
      e);
}

Reply delete_log(CommandContext& ctx, Args& a) { return run_by_id(ctx, a, "DELETE FROM logs WHERE id=?1"); }

Reply delete_logs(CommandContext& ctx, Args& a) {
  BM_TRY_ASSIGN(std::vector<int64_t> ids, a.i64_list("ids"));
  auto g = ctx.db.lock();
  if (ids.empty()) return Reply::null();
  // One statement per id, each committing on its own: a failure keeps what went before.
  BM_TRY_ASSIGN(sql::Stmt s, sql::Stmt::prepare(g, "DELETE FROM logs WHERE id=?1"));
  for (int64_t id : ids) {
    s.reset();
    BM_TRY(s.bind(1, id).run());
  }
  return Reply::null();
}

Reply update_log(CommandContext& ctx, Args& a) {
  BM_TRY_ASSIGN(int64_t id, a.i64("id"));
  BM_TRY_ASSIGN(double hours, a.f64("hours"));
  BM_TRY_ASSIGN(std::string notes, a.text("notes"));
  BM_TRY_ASSIGN(std::string date, a.text("date"));
  Result<LogEntry> e = [&] {
    auto g = ctx.db.lock();
    return update_and_read_back(g, id, hours, notes, date);
  }();
  if (!e) return e.take_error();
  return json_reply(*e);
}

}  // namespace bm::cmd
