/*
 * Serves the commands that read Outlook through a script. Each plan_ function turns the arguments
 * into a MailRead, which holds a kind, the script text and a timeout. Each get_ function hands
 * that plan to read_mail_now. The answer_ functions turn the script's printed text into a reply.
 * Calendar suggestions are filtered against the keys dismissed under "calendar". Logging a
 * suggestion inserts a logs row and then marks the suggestion dismissed, so it drops out of later
 * suggestion lists.
 */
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

// The script is fixed and takes no argument; only the timeout, ctx.timeouts.outlook_type, comes
// from the context.
Result<MailRead> plan_outlook_type(const CommandContext& ctx, Args&) {
  return MailRead{MailRead::Kind::OutlookType, std::string(kOutlookTypeScript), ctx.timeouts.outlook_type};
}

// outlook_type_of reduces the printed output to one text, which is answered as a single JSON
// string.
Reply answer_outlook_type(const std::string& printed) {
  std::string out;
  json::write_string(out, outlook_type_of(printed));
  return Reply::value(std::move(out));
}

Reply get_outlook_type(CommandContext& ctx, Args& args) { return read_mail_now(ctx, plan_outlook_type(ctx, args)); }

Result<MailRead> plan_outlook_suggestions(const CommandContext& ctx, Args& args) {
  BM_TRY_ASSIGN(std::string date, args.text("date"));
  // The date goes through parse_script_day before it reaches the calendar script, so a rejected
  // date ends the command with that error before any script is built.
  BM_TRY_ASSIGN(std::string day, outlook::parse_script_day(date));
  return MailRead{MailRead::Kind::Calendar, calendar_script(day), ctx.timeouts.script};
}

Reply answer_outlook_suggestions(CommandContext& ctx, const std::string& printed) {
  std::vector<Client> clients;
  std::unordered_set<std::string> dismissed;
  {
    // Clients and dismissed keys are read under one hold of the lock, and it is released before
    // the script output is parsed.
    Database::Guard conn = ctx.db.lock();
    BM_TRY_ASSIGN(clients, load_all_clients(conn));
    BM_TRY_ASSIGN(DismissedKeys read, read_dismissed_keys(conn, "calendar"));
    // A failure while stepping ends the reading with the keys read so far.
    (void)read.complete;
    dismissed = std::move(read.keys);
  }

  std::vector<CalendarSuggestion> list;
  // read_calendar_output matches each suggestion against the loaded clients. Suggestions whose id
  // is dismissed are dropped, and the rest keep their order.
  for (CalendarSuggestion& s : read_calendar_output(printed, clients)) {
    if (!dismissed.count(s.id)) list.push_back(std::move(s));
  }
  return json_list_reply(list);
}

Reply get_outlook_suggestions(CommandContext& ctx, Args& args) {
  return read_mail_now(ctx, plan_outlook_suggestions(ctx, args));
}

Reply log_from_suggestion(CommandContext& ctx, Args& args) {
  BM_TRY_ASSIGN(std::string suggestion_id, args.text("suggestionId"));
  BM_TRY_ASSIGN(int64_t client_id, args.i64("clientId"));
  BM_TRY_ASSIGN(double duration_hours, args.f64("durationHours"));
  BM_TRY_ASSIGN(std::string date, args.text("date"));
  BM_TRY_ASSIGN(std::string subject, args.text("subject"));

  // The id is 0 and there is no preset. The answer is written from this entry, and with_id later
  // puts the real id in place of the 0.
  const LogEntry entry{0, client_id, std::nullopt, std::move(date), duration_hours, std::move(subject)};
  // Built before the lock is taken, so the answer's memory is reserved before the row exists.
  InsertAnswer answer(entry);
  int64_t id = 0;
  {
    Database::Guard conn = ctx.db.lock();
    BM_TRY_ASSIGN(sql::Stmt ins, sql::Stmt::prepare(conn, "INSERT INTO logs (client_id, preset_id, date, hours, "
                                                          "notes) VALUES (?1, NULL, ?2, ?3, ?4)"));
    // preset_id is written as a literal NULL in the statement, so only four parameters are bound.
    ins.bind(1, client_id).bind(2, std::string_view(entry.date)).bind(3, duration_hours);
    ins.bind(4, std::string_view(entry.notes));
    BM_TRY(ins.run());
    // Read under the same hold of the lock as the insert, so no other insert on the connection can
    // come between them.
    id = sqlite3_last_insert_rowid(conn);
    // The log stays written whatever happens to its dismissal, running out
    // of memory included.
    (void)within_memory([&] { return insert_dismissed_item(conn, "calendar", suggestion_id); });
  }
  return std::move(answer).with_id(id);
}

// Marks the key dismissed under "calendar" and answers null, or the error text.
Reply dismiss_calendar_item(CommandContext& ctx, Args& args) {
  BM_TRY_ASSIGN(std::string key, args.text("itemKey"));
  return null_reply(dismiss_item(ctx.db, "calendar", key));
}

}  // namespace bm::cmd
