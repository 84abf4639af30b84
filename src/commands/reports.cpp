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
// Each week's sum is the range-sum statement of one week, run as a correlated
// subquery: the rows of a week are added in the same order as by a statement
// of its own, so every total keeps its last bit. ?1 is a JSON array of
// [first day, last day] pairs; key is the week's place in it.
constexpr std::string_view kWeeklySums =
    "SELECT w.key, (SELECT COALESCE(SUM(hours),0) FROM logs WHERE date>=w.value->>0 AND date<=w.value->>1) "
    "FROM json_each(?1) w";
// The earliest week start that may be asked for.
constexpr Date kFirstTrackedDay{1, 1, 1};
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
  if (weeks_back == 0) return Reply::value("[]");
  // No time tracker holds hours before year 1: a larger count is refused
  // before any statement runs, which also bounds the work of one call.
  BM_TRY_ASSIGN(Date oldest, add_days_checked(monday, -7LL * (weeks_back - 1)));
  if (oldest < kFirstTrackedDay) return Reply::error("input is out of range");

  // Every week's first and last day, oldest first, handed to the statement as
  // one JSON array of pairs; the answer keeps the same texts.
  std::vector<std::string> starts;
  starts.reserve(weeks_back);
  std::string weeks;
  weeks.reserve(static_cast<size_t>(weeks_back) * 28 + 2);
  weeks += '[';
  for (Date start = oldest; starts.size() < weeks_back; start = add_days(start, 7)) {
    if (!starts.empty()) weeks += ',';
    starts.push_back(format_date(start));
    weeks += "[\"";
    weeks += starts.back();
    weeks += "\",\"";
    weeks += format_date(add_days(start, 6));
    weeks += "\"]";
  }
  weeks += ']';

  std::vector<double> sums(weeks_back, 0.0);
  Status read = [&]() -> Status {
    auto conn = ctx.db.lock();
    BM_TRY_ASSIGN(sql::Stmt st, sql::Stmt::prepare(conn, kWeeklySums));
    st.bind(1, std::string_view(weeks));
    size_t rows = 0;
    for (;;) {
      BM_TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      int64_t index = st.col_i64(0);
      if (index < 0 || static_cast<uint64_t>(index) >= sums.size()) return Error{"Query returned no rows"};
      BM_TRY_ASSIGN(sums[static_cast<size_t>(index)], sql::get_f64(st, 1));
      ++rows;
    }
    if (rows != sums.size()) return Error{"Query returned no rows"};
    return {};
  }();
  BM_TRY(std::move(read));

  std::string out;
  out.reserve(static_cast<size_t>(weeks_back) * 48 + 2);
  out += '[';
  for (size_t i = 0; i < starts.size(); ++i) {
    if (i) out += ',';
    out += "{\"week_start\":";
    json::write_string(out, starts[i]);
    out += ",\"total_hours\":";
    json::write_f64(out, round2(sums[i]));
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
