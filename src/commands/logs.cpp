#include "commands/handlers.h"
#include "commands/rows.h"

namespace bm::cmd {

Reply create_log(CommandContext& ctx, Args& a) {
  LogInput in;
  if (!a.record("data", in)) return a.error_reply();
  LogEntry e;
  // created_at comes from the column's default: the hourly reminder counts by it.
  std::string err = run_write(
      ctx.db, "INSERT INTO logs (client_id, preset_id, date, hours, notes) VALUES (?1, ?2, ?3, ?4, ?5)",
      [&](sql::Stmt& s) {
        s.bind(1, in.client_id).bind(2, in.preset_id).bind(3, std::string_view(in.date)).bind(4, in.hours);
        s.bind(5, std::string_view(in.notes));
      },
      &e.id);
  if (!err.empty()) return Reply::error(err);
  e.client_id = in.client_id;
  e.preset_id = in.preset_id;
  e.date = std::move(in.date);
  e.hours = in.hours;
  e.notes = std::move(in.notes);
  return json_reply(e);
}

Reply delete_log(CommandContext& ctx, Args& a) { return run_by_id(ctx, a, "DELETE FROM logs WHERE id=?1"); }

Reply delete_logs(CommandContext& ctx, Args& a) {
  std::vector<int64_t> ids;
  if (!a.i64_list("ids", ids)) return a.error_reply();
  auto g = ctx.db.lock();
  if (ids.empty()) return Reply::null();
  // One statement per id, each committing on its own: a failure keeps what went before.
  sql::Stmt s(g, "DELETE FROM logs WHERE id=?1");
  if (!s.ok()) return Reply::error(sql::errmsg(g));
  for (int64_t id : ids) {
    s.reset();
    if (s.bind(1, id).step() != SQLITE_DONE) return Reply::error(sql::errmsg(g));
  }
  return Reply::null();
}

Reply update_log(CommandContext& ctx, Args& a) {
  int64_t id;
  double hours;
  std::string notes, date;
  if (!a.i64("id", id) || !a.f64("hours", hours) || !a.text("notes", notes) || !a.text("date", date))
    return a.error_reply();
  LogEntry e;
  {
    auto g = ctx.db.lock();
    {
      sql::Stmt s(g, "UPDATE logs SET hours=?1, notes=?2, date=?3 WHERE id=?4");
      if (!s.ok()) return Reply::error(sql::errmsg(g));
      s.bind(1, hours).bind(2, std::string_view(notes)).bind(3, std::string_view(date)).bind(4, id);
      if (s.step() != SQLITE_DONE) return Reply::error(sql::errmsg(g));
    }
    // Read back under the same hold; a failure here keeps the update.
    sql::Stmt q(g, "SELECT id, client_id, preset_id, date, hours, notes FROM logs WHERE id=?1");
    if (!q.ok()) return Reply::error(sql::errmsg(g));
    int rc = q.bind(1, id).step();
    if (rc == SQLITE_DONE) return Reply::error("Query returned no rows");
    if (rc != SQLITE_ROW) return Reply::error(sql::errmsg(g));
    std::string err;
    if (!sql::get_i64(q, 0, e.id, err) || !sql::get_opt_i64(q, 1, e.client_id, err) ||
        !sql::get_opt_i64(q, 2, e.preset_id, err) || !sql::get_text(q, 3, e.date, err) ||
        !sql::get_f64(q, 4, e.hours, err) || !sql::get_text(q, 5, e.notes, err))
      return Reply::error(err);
  }
  return json_reply(e);
}

}  // namespace bm::cmd
