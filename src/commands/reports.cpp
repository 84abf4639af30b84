#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/handlers.h"
#include "commands/rows.h"
#include "dates/clock.h"
#include "dates/date.h"
#include "json/json.h"
#include "model.h"
#include "rounding.h"
#include "store/clients.h"
#include "store/database.h"
#include "store/sql.h"

namespace bm::cmd {

namespace {

constexpr std::string_view kClientSum =
    "SELECT COALESCE(SUM(hours),0) FROM logs WHERE client_id=?1 AND date>=?2 AND date<=?3";
constexpr std::string_view kRangeSum = "SELECT COALESCE(SUM(hours),0) FROM logs WHERE date>=?1 AND date<=?2";
constexpr std::string_view kDistribution =
    "SELECT COALESCE(c.name, p.name, 'Other') as label, SUM(l.hours) as total FROM logs l "
    "LEFT JOIN clients c ON l.client_id = c.id "
    "LEFT JOIN internal_presets p ON l.preset_id = p.id "
    "WHERE l.date >= ?1 AND l.date <= ?2 GROUP BY label ORDER BY total DESC";

constexpr const char* kPalette[8] = {"#2dd4bf", "#6366f1", "#f59e0b", "#ec4899",
                                     "#10b981", "#f97316", "#8b5cf6", "#06b6d4"};

Result<double> read_sum(sql::Stmt& st) {
  BM_TRY_ASSIGN(bool row, st.step());
  if (!row) return Error{"Query returned no rows"};
  return sql::get_f64(st, 0);
}

// One sum statement, prepared at its first run and run again for every client
// or week, each run under its own hold of the lock. The background loops share
// the connection, so the statement is also finalized under the lock.
class SumQuery {
 public:
  SumQuery(Database& db, std::string_view text) : db_(db), text_(text) {}
  SumQuery(const SumQuery&) = delete;
  SumQuery& operator=(const SumQuery&) = delete;
  ~SumQuery() {
    if (!st_ || std::uncaught_exceptions() > 0) return;
    if (auto conn = db_.lock_unless_poisoned()) st_.reset();
  }

  // A failure is answered with the database's text rather than taken as 0
  // hours, so that a broken database never shows as an empty week.
  template <class Bind>
  Result<double> run(Bind bind) {
    auto conn = db_.lock();
    if (!st_) {
      BM_TRY_ASSIGN(sql::Stmt prepared, sql::Stmt::prepare(conn, text_));
      st_.emplace(std::move(prepared));
    }
    bind(*st_);
    Result<double> sum = read_sum(*st_);
    st_->reset();  // ends the read before the lock is released
    return sum;
  }

 private:
  Database& db_;
  std::string_view text_;
  std::optional<sql::Stmt> st_;
};

struct Progress {
  const Client* client;
  double logged_hours;
  double percentage;
};

// Highest first; a value that is not a number after every number.
bool higher(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

}  // namespace

Reply get_client_progress(CommandContext& ctx, Args& args) {
  BM_TRY_ASSIGN(std::string week_start, args.text("weekStart"));
  BM_TRY_ASSIGN(Week week, parse_week_start(week_start));

  Result<std::vector<Client>> loaded = [&] {
    auto conn = ctx.db.lock();
    return load_all_clients(conn);
  }();
  BM_TRY_ASSIGN(std::vector<Client> clients, std::move(loaded));

  std::vector<Progress> list;
  list.reserve(clients.size());
  SumQuery query(ctx.db, kClientSum);
  for (const Client& c : clients) {
    auto bind = [&](sql::Stmt& st) {
      st.bind(1, c.id).bind(2, std::string_view(week_start)).bind(3, std::string_view(week.end_text));
    };
    BM_TRY_ASSIGN(double sum, query.run(bind));
    double pct = c.weekly_target > 0 ? round1(sum / c.weekly_target * 100) : 0.0;
    list.push_back({&c, round2(sum), pct});
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const Progress& a, const Progress& b) { return higher(a.percentage, b.percentage); });

  std::string out;
  out.reserve(64 + list.size() * 200);
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    out += "{\"client\":";
    write_json(out, *list[i].client);
    out += ",\"logged_hours\":";
    json::write_f64(out, list[i].logged_hours);
    out += ",\"target_hours\":";
    json::write_f64(out, list[i].client->weekly_target);
    out += ",\"percentage\":";
    json::write_f64(out, list[i].percentage);
    out += '}';
  }
  out += ']';
  return Reply::value(std::move(out));
}

Reply get_weekly_totals(CommandContext& ctx, Args& args) {
  BM_TRY_ASSIGN(uint32_t weeks_back, args.u32("weeksBack"));

  LocalTime now = to_local(ctx.clock.now());
  Date today{now.year, now.month, now.day};
  Date monday = add_days(today, -((weekday(today) + 6) % 7));
  // The oldest week must begin on a day the calendar still represents.
  if (weeks_back > 0) BM_TRY(add_days_checked(monday, -7LL * (weeks_back - 1)));

  std::string out = "[";
  SumQuery query(ctx.db, kRangeSum);
  for (long long i = static_cast<long long>(weeks_back) - 1; i >= 0; --i) {
    Date start = add_days(monday, -7 * i);
    std::string start_text = format_date(start);
    std::string end_text = format_date(add_days(start, 6));
    auto bind = [&](sql::Stmt& st) {
      st.bind(1, std::string_view(start_text)).bind(2, std::string_view(end_text));
    };
    BM_TRY_ASSIGN(double sum, query.run(bind));
    if (out.size() > 1) out += ',';
    out += "{\"week_start\":";
    json::write_string(out, start_text);
    out += ",\"total_hours\":";
    json::write_f64(out, round2(sum));
    out += '}';
  }
  out += ']';
  return Reply::value(std::move(out));
}

Reply get_hours_distribution(CommandContext& ctx, Args& args) {
  BM_TRY_ASSIGN(std::string week_start, args.text("weekStart"));
  BM_TRY_ASSIGN(Week week, parse_week_start(week_start));

  struct Slice {
    std::string name;
    double total = 0;
  };
  Result<std::vector<Slice>> read = [&]() -> Result<std::vector<Slice>> {
    auto conn = ctx.db.lock();
    BM_TRY_ASSIGN(sql::Stmt st, sql::Stmt::prepare(conn, kDistribution));
    st.bind(1, std::string_view(week_start)).bind(2, std::string_view(week.end_text));
    return sql::read_rows<Slice>(st, [](const sql::Stmt& row) -> Result<Slice> {
      Slice slice;
      BM_TRY_ASSIGN(slice.name, sql::get_text(row, 0));
      BM_TRY_ASSIGN(slice.total, sql::get_f64(row, 1));
      return slice;
    });
  }();
  BM_TRY_ASSIGN(std::vector<Slice> slices, std::move(read));

  std::string out;
  out.reserve(16 + slices.size() * 64);
  out += '[';
  for (size_t i = 0; i < slices.size(); ++i) {
    if (i) out += ',';
    out += "{\"name\":";
    json::write_string(out, slices[i].name);
    out += ",\"hours\":";
    json::write_f64(out, round2(slices[i].total));
    out += ",\"color\":\"";
    out += kPalette[i % 8];
    out += "\"}";
  }
  out += ']';
  return Reply::value(std::move(out));
}

}  // namespace bm::cmd
