/*
 * Handles the e-mail commands: handing over the popup queue's pending mails, hiding the popup
 * window, suggesting sent mail to log, dismissing a suggestion, logging a batch, and reading or
 * retiming logged mails. Suggestions come in two steps. plan_email_suggestions turns weekStart
 * into a mail-client script, and answer_email_suggestions matches its output against the clients
 * and drops keys dismissed under "email".
 */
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
  // Answers null whatever happens to the window.
  const std::string popup(kPopupWindowLabel);
  // The window is looked up first so that a missing popup is never asked to hide; the outcome of
  // the hide is discarded.
  if (ctx.desktop.window_exists(popup)) (void)ctx.desktop.hide(popup);
  return Reply::null();
}

Result<MailRead> plan_email_suggestions(const CommandContext& ctx, Args& args) {
  BM_TRY_ASSIGN(std::string week_start, args.text("weekStart"));
  // A weekStart that cannot be turned into the script's day form fails the call here, before any
  // script is built.
  BM_TRY_ASSIGN(std::string first_day, outlook::parse_script_day(week_start));
  return MailRead{MailRead::Kind::SentMail, sent_mail_script(first_day, std::nullopt), ctx.timeouts.script};
}

Reply answer_email_suggestions(CommandContext& ctx, const std::string& printed) {
  std::vector<Client> clients;
  std::unordered_set<std::string> dismissed;
  {
    // Clients and dismissed keys are read under one lock, which is released at the end of the
    // block, before the printed text is parsed.
    Database::Guard conn = ctx.db.lock();
    BM_TRY_ASSIGN(clients, load_all_clients(conn));
    BM_TRY_ASSIGN(DismissedKeys read, read_dismissed_keys(conn, "email"));
    BM_TRY(read.complete);  // a stepping error fails the list
    dismissed = std::move(read.keys);
  }

  std::vector<EmailSuggestion> list;
  for (EmailSuggestion& s : read_sent_mail_output(printed, clients, true)) {
    // Suggestions whose id was dismissed are left out; the rest keep their parse order.
    if (!dismissed.count(s.id)) list.push_back(std::move(s));
  }
  return json_list_reply(list);
}

Reply get_email_suggestions(CommandContext& ctx, Args& args) {
  return read_mail_now(ctx, plan_email_suggestions(ctx, args));
}

Reply dismiss_email_item(CommandContext& ctx, Args& args) {
  BM_TRY_ASSIGN(std::string key, args.text("itemKey"));
  return null_reply(dismiss_item(ctx.db, "email", key));
}

Reply log_email_batch(CommandContext& ctx, Args& args) {
  BM_TRY_ASSIGN(std::vector<EmailBatchEntry> entries, args.record_list<EmailBatchEntry>("entries"));
  // An empty list writes nothing, and the pages still hear that the batch is done.
  if (!entries.empty()) BM_TRY(email::log_batch(ctx.db, entries));
  // After the commit and the lock; a failed event is not reported, nor one
  // that ran out of memory: the batch is stored.
  (void)within_memory([&] { return ctx.desktop.emit("logs-updated"); });
  return Reply::null();
}

Reply get_logged_emails(CommandContext& ctx, Args& args) {
  BM_TRY_ASSIGN(std::string week_start, args.text("weekStart"));
  BM_TRY_ASSIGN(std::vector<LoggedEmailGroup> groups, email::logged_emails(ctx.db, week_start));
  return json_list_reply(groups);
}

Reply update_email_log_times(CommandContext& ctx, Args& args) {
  BM_TRY_ASSIGN(int64_t log_id, args.i64("logId"));
  BM_TRY_ASSIGN(std::vector<EmailTimeUpdate> updates, args.record_list<EmailTimeUpdate>("updates"));
  return null_reply(email::reallocate_minutes(ctx.db, log_id, updates));
}

}  // namespace bm::cmd
