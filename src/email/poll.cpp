#include "email/poll.h"

#include "context.h"
#include "dates/clock.h"
#include "email/popup_queue.h"
#include "outlook/sent_mail.h"
#include "runtime/interval_loop.h"
#include "store/clients.h"
#include "store/database.h"
#include "store/settings.h"

namespace bm {

namespace {

const std::string kPopup(kPopupWindowLabel);

std::string local_mark(const Clock& clock) { return format_datetime(to_local(clock.now())); }

}  // namespace

std::pair<double, double> popup_position(const MonitorInfo& m) {
  const double s = m.scale;
  double left = m.x / s + m.width / s - kPopupWidth - 16;
  double top = m.y / s + m.height / s - kPopupHeight - 52 - 16;
  return {left, top};
}

void email_poll_pass(CommandContext& ctx) {
  if (get_setting(ctx.db, "email_notify_enabled", "true") != "true") return;
  const std::string start = get_setting(ctx.db, "last_email_poll", "1970-01-01T00:00:00Z");

  // The mark moves before anything is read: the next window starts here,
  // whatever happens to this pass's read.
  const std::string mark = local_mark(ctx.clock);
  if (auto conn = ctx.db.lock_unless_poisoned()) {  // poisoned: the write is skipped
    (void)put_setting(*conn, "last_email_poll", mark);  // a failed write is ignored: the pass goes on
  }

  std::vector<Client> clients;
  {
    auto conn = ctx.db.lock_unless_poisoned();
    if (!conn) return;  // a poisoned lock ends the pass
    Result<std::vector<Client>> loaded = load_all_clients(*conn);
    if (!loaded) return;  // unreadable clients end the pass
    clients = std::move(loaded).value();
  }

  const std::optional<std::string> end = local_mark(ctx.clock);
  std::vector<PendingEmail> pending;
  for (EmailSuggestion& s : fetch_sent_emails(clients, start, end, false, ctx.timeouts.script)) {
    if (!s.matched_client_id) continue;
    pending.push_back(PendingEmail{std::move(s.id), std::move(s.subject), *s.matched_client_id,
                                   s.matched_client_name.value_or(std::string()), std::move(s.sent_on)});
  }
  if (pending.empty()) return;
  (void)ctx.popup_queue.append(pending);  // a poisoned queue takes nothing; the prompt is shown all the same

  Desktop& desktop = ctx.desktop;
  desktop.run_on_ui([&desktop] { present_email_popup(desktop); });
}

void present_email_popup(Desktop& desktop) {
  if (desktop.window_exists(kPopup)) {
    if (std::optional<MonitorInfo> monitor = desktop.primary_monitor(std::string(kMainWindowLabel))) {
      auto [left, top] = popup_position(*monitor);
      (void)desktop.move(kPopup, left, top);  // unmoved, the prompt still shows
    }
    (void)desktop.show_without_focus(kPopup);  // window failures are not reported
  }
  (void)desktop.emit("fetch-pending-emails");  // nor is a failed event
}

void email_poll_loop(CommandContext& ctx, std::chrono::milliseconds period) {
  start_interval_loop("e-mail poll", period, [&ctx] { email_poll_pass(ctx); });
}

}  // namespace bm
