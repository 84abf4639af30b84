#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "commands/handlers.h"
#include "commands/rows.h"
#include "dates/date.h"
#include "desktop.h"
#include "email/email_logs.h"
#include "email/popup_queue.h"
#include "json/json.h"
#include "model.h"
#include "outlook/ps_output.h"
#include "outlook/sent_mail.h"
#include "store/clients.h"
#include "store/database.h"
#include "store/dismissed.h"
#include "store/sql.h"

namespace bm::cmd {

Reply get_pending_emails(CommandContext& ctx, Args&) {
  return json_list_reply(ctx.popup_queue.take_all());
}

Reply hide_email_popup(CommandContext& ctx, Args&) {
  if (ctx.desktop.window_exists("email-popup")) ctx.desktop.hide("email-popup");
  return Reply::null();
}

Reply get_email_suggestions(CommandContext& ctx, Args& args) {
  std::string week_start;
  if (!args.text("weekStart", week_start)) return args.error_reply();
  std::string first_day, err;
  if (!outlook::parse_script_day(week_start, first_day, err)) return Reply::error(err);

  std::vector<Client> clients;
  std::unordered_set<std::string> dismissed;
  {
    Database::Guard conn = ctx.db.lock();
    if (!load_all_clients(conn, clients, err)) return Reply::error(err);
    sql::Stmt q(conn, "SELECT item_key FROM dismissed_items WHERE item_type = 'email'");
    if (!q.ok()) return Reply::error(sql::errmsg(conn));
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      if (q.col_type(0) == SQLITE_TEXT) dismissed.insert(q.col_text(0));
    }
    if (rc != SQLITE_DONE) return Reply::error(sql::errmsg(conn));
  }

  std::vector<EmailSuggestion> list;
  for (EmailSuggestion& s : fetch_sent_emails(clients, first_day, std::nullopt, true, ctx.timeouts.script)) {
    if (!dismissed.count(s.id)) list.push_back(std::move(s));
  }
  return json_list_reply(list);
}

Reply dismiss_email_item(CommandContext& ctx, Args& args) {
  std::string key;
  if (!args.text("itemKey", key)) return args.error_reply();
  std::string err;
  if (!dismiss_item(ctx.db, "email", key, err)) return Reply::error(err);
  return Reply::null();
}

Reply log_email_batch(CommandContext& ctx, Args& args) {
  std::vector<EmailBatchEntry> entries;
  if (!args.record_list("entries", entries)) return args.error_reply();
  if (entries.empty()) return Reply::null();
  std::string err;
  if (!email::log_batch(ctx.db, entries, err)) return Reply::error(err);
  ctx.desktop.emit("logs-updated");  // after the commit and the lock
  return Reply::null();
}

Reply get_logged_emails(CommandContext& ctx, Args& args) {
  std::string week_start;
  if (!args.text("weekStart", week_start)) return args.error_reply();
  std::vector<LoggedEmailGroup> groups;
  std::string err;
  if (!email::logged_emails(ctx.db, week_start, groups, err)) return Reply::error(err);
  return json_list_reply(groups);
}

Reply update_email_log_times(CommandContext& ctx, Args& args) {
  int64_t log_id = 0;
  std::vector<EmailTimeUpdate> updates;
  if (!args.i64("logId", log_id) || !args.record_list("updates", updates)) return args.error_reply();
  std::string err;
  if (!email::reallocate_minutes(ctx.db, log_id, updates, err)) return Reply::error(err);
  return Reply::null();
}

}  // namespace bm::cmd
