#include <string>
#include <unordered_set>
#include <vector>

#include "commands/handlers.h"
#include "commands/rows.h"
#include "json/json.h"
#include "model.h"
#include "outlook/calendar.h"
#include "outlook/powershell.h"
#include "outlook/ps_output.h"
#include "store/clients.h"
#include "store/database.h"
#include "store/dismissed.h"
#include "store/sql.h"

namespace bm::cmd {

Reply get_outlook_type(CommandContext& ctx, Args&) {
  std::string out;
  json::write_string(out, bm::get_outlook_type(ctx.timeouts.outlook_type));
  return Reply::value(std::move(out));
}

Reply get_outlook_suggestions(CommandContext& ctx, Args& args) {
  std::string date;
  if (!args.text("date", date)) return args.error_reply();
  std::string day, err;
  if (!outlook::parse_script_day(date, day, err)) return Reply::error(err);

  std::vector<Client> clients;
  std::unordered_set<std::string> dismissed;
  {
    Database::Guard conn = ctx.db.lock();
    if (!load_all_clients(conn, clients, err)) return Reply::error(err);
    sql::Stmt q(conn, "SELECT item_key FROM dismissed_items WHERE item_type = 'calendar'");
    if (!q.ok()) return Reply::error(sql::errmsg(conn));
    // A failure while stepping ends the reading with the keys read so far.
    while (q.step() == SQLITE_ROW) {
      if (q.col_type(0) == SQLITE_TEXT) dismissed.insert(q.col_text(0));
    }
  }

  std::vector<CalendarSuggestion> list;
  for (CalendarSuggestion& s : read_calendar(day, clients, ctx.timeouts.script)) {
    if (!dismissed.count(s.id)) list.push_back(std::move(s));
  }
  return json_list_reply(list);
}

Reply log_from_suggestion(CommandContext& ctx, Args& args) {
  std::string suggestion_id, date, subject;
  int64_t client_id = 0;
  double duration_hours = 0;
  if (!args.text("suggestionId", suggestion_id) || !args.i64("clientId", client_id) ||
      !args.f64("durationHours", duration_hours) || !args.text("date", date) || !args.text("subject", subject))
    return args.error_reply();

  LogEntry entry;
  {
    Database::Guard conn = ctx.db.lock();
    sql::Stmt ins(conn, "INSERT INTO logs (client_id, preset_id, date, hours, notes) VALUES (?1, NULL, ?2, ?3, ?4)");
    if (!ins.ok()) return Reply::error(sql::errmsg(conn));
    ins.bind(1, client_id).bind(2, std::string_view(date)).bind(3, duration_hours).bind(4, std::string_view(subject));
    if (ins.step() != SQLITE_DONE) return Reply::error(sql::errmsg(conn));
    entry.id = sqlite3_last_insert_rowid(conn);
    std::string ignored;  // the log stays written whatever happens to its dismissal
    insert_dismissed_item(conn, "calendar", suggestion_id, ignored);
  }
  entry.client_id = client_id;
  entry.date = std::move(date);
  entry.hours = duration_hours;
  entry.notes = std::move(subject);
  return json_reply(entry);
}

Reply dismiss_calendar_item(CommandContext& ctx, Args& args) {
  std::string key;
  if (!args.text("itemKey", key)) return args.error_reply();
  std::string err;
  if (!dismiss_item(ctx.db, "calendar", key, err)) return Reply::error(err);
  return Reply::null();
}

}  // namespace bm::cmd
