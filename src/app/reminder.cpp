/*
 * Drives the hourly reminder. Each pass reads the reminder settings and checks local
 * minutes-after-midnight against the working hours. It then counts the logs created in the last
 * hour and, when there are none, notifies the user and brings the main window forward on the UI
 * thread.
 */
#include "app/reminder.h"

#include <sqlite3.h>

#include <optional>
#include <string>

#include "app/windows.h"
#include "context.h"
#include "dates/clock.h"
#include "desktop.h"
#include "runtime/interval_loop.h"
#include "store/database.h"
#include "store/settings.h"
#include "store/sql.h"

namespace bm {

namespace {

// An optional '+', then ASCII digits only, at least one, fitting in 32 bits.
std::optional<uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so v stays small and cannot wrap. For example, "4294967295" passes
    // and "4294967296" gives nullopt.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// Logs created during the last hour.
Result<int64_t> recent_log_count(sqlite3* conn) {
  BM_TRY_ASSIGN(sql::Stmt s, sql::Stmt::prepare(conn, "SELECT COUNT(*) FROM logs WHERE created_at >= "
                                                      "datetime('now', '-60 minutes')"));
  BM_TRY_ASSIGN(bool row, s.step());
  // COUNT(*) yields a row even when no logs match; this only guards against a step that returns
  // nothing.
  if (!row) return Error{"Query returned no rows"};
  return sql::get_i64(s, 0);
}

}  // namespace

uint32_t parse_hhmm(std::string_view text) {
  std::optional<uint32_t> numbers[2];
  std::size_t found = 0;
  auto take = [&](std::string_view piece) {
    // A piece that fails to parse is dropped, so found counts only good numbers. For example,
    // "08:30" gives 8*60+30 = 510, while "8:3x" and "1:2:3" (whose second piece is "2:3") give 0.
    if (auto n = parse_u32(piece)) numbers[found++] = n;
  };
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    take(text);
  } else {
    take(text.substr(0, colon));
    take(text.substr(colon + 1));
  }
  if (found != 2) return 0;
  // No range check: "25:99" gives 25*60+99 = 1599.
  return *numbers[0] * 60u + *numbers[1];
}

void reminder_pass(CommandContext& ctx) {
  if (get_setting(ctx.db, "reminder_enabled", "true") != "true") return;
  const std::string work_start = get_setting(ctx.db, "work_start", "08:00");
  const std::string work_end = get_setting(ctx.db, "work_end", "17:00");

  const LocalTime local = to_local(ctx.clock.now());
  const uint32_t now = static_cast<uint32_t>(local.hour) * 60u + static_cast<uint32_t>(local.minute);
  const uint32_t start = parse_hhmm(work_start);
  const uint32_t end = parse_hhmm(work_end);
  // The window is half-open. An end at or before the start, such as 22:00 to 06:00, or two
  // unparsable texts that both give 0, never reminds.
  if (!(start <= now && now < end)) return;

  std::optional<int64_t> count;
  {
    auto guard = ctx.db.lock_unless_poisoned();  // fatal while unset: ends this loop only
    if (!guard) return;
    Result<int64_t> counted = recent_log_count(guard->conn());
    if (counted) count = *counted;
  }
  if (!count || *count >= 1) return;  // a failed count reminds no one

  // Without a notification service the main window still comes forward.
  (void)ctx.desktop.notify(std::string(kReminderTitle), std::string(kReminderBody));
  ctx.desktop.run_on_ui([&ctx] { show_main_window(ctx.desktop); });
}

void reminder_loop(CommandContext& ctx) {
  start_interval_loop("reminder", kReminderPeriod, [&ctx] { reminder_pass(ctx); });
}

}  // namespace bm
