// The week view and the week reports on a large database, through
// dispatch_command and as the bare statements they run, in one run so the
// ratios can be read side by side.
//
// Database: 200 clients, 20 presets, 100,000 logs spread over eight years
// (about 240 a week). The argument picks the schema: 0 without the index on
// logs(client_id, date) that the database is created with, 1 as created, 2
// with one on (client_id, date, hours) besides, to show what the per-client
// sums gain from each.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatcher.h"
#include "dates/clock.h"
#include "dates/date.h"
#include "email/popup_queue.h"
#include "fakes/recording_desktop.h"
#include "json/json.h"
#include "rounding.h"
#include "store/database.h"
#include "store/sql.h"
#include "support/sample_data.h"

namespace {

constexpr const char* kWeekStart = "2021-06-06";
constexpr const char* kWeekEnd = "2021-06-12";
constexpr int kClients = 200;
constexpr int kPresets = 20;
constexpr int kLogs = 100000;

struct World {
  std::filesystem::path dir;
  bm::Database db;
  bm::PopupQueue queue;
  bm::RecordingDesktop desktop;
  bm::SystemClock clock;
  std::unique_ptr<bm::CommandContext> ctx;
};

void must(sqlite3* conn, const char* sql_text) {
  bm::Status done = bm::sql::exec(conn, sql_text);
  if (!done) {
    std::fprintf(stderr, "%s: %s\n", sql_text, done.error().c_str());
    std::abort();
  }
}

void fill(sqlite3* conn) {
  std::mt19937_64 rng(20240107);
  bm::Result<bm::sql::Transaction> tx = bm::sql::Transaction::begin(conn);
  if (!tx) std::abort();
  {
    bm::sql::Stmt c = bm::bench::prepare_or_abort(conn, "INSERT INTO clients (name, weekly_target) VALUES (?1, ?2)");
    for (int i = 0; i < kClients; ++i) {
      c.reset();
      c.bind(1, std::string_view("Client " + std::to_string((i * 7919) % 1000))).bind(2, double(rng() % 41));
      if (!c.run().ok()) std::abort();
    }
    bm::sql::Stmt p = bm::bench::prepare_or_abort(conn, "INSERT INTO internal_presets (name) VALUES (?1)");
    for (int i = 0; i < kPresets; ++i) {
      p.reset();
      p.bind(1, std::string_view("Preset " + std::to_string(i)));
      if (!p.run().ok()) std::abort();
    }
    const long long first = bm::days_from_civil({2017, 1, 1});
    const long long days = bm::days_from_civil({2024, 12, 31}) - first + 1;  // eight years
    bm::sql::Stmt l = bm::bench::prepare_or_abort(
        conn, "INSERT INTO logs (client_id, preset_id, date, hours, notes) VALUES (?1, ?2, ?3, ?4, ?5)");
    for (int i = 0; i < kLogs; ++i) {
      unsigned kind = rng() % 20;  // 16 client, 2 preset, 1 both, 1 neither
      std::optional<int64_t> client, preset;
      if (kind < 16 || kind == 18) client = int64_t(rng() % kClients + 1);
      if (kind == 16 || kind == 17 || kind == 18) preset = int64_t(rng() % kPresets + 1);
      std::string date = bm::format_date(bm::civil_from_days(first + long(rng() % days)));
      l.reset();
      l.bind(1, client).bind(2, preset).bind(3, std::string_view(date)).bind(4, double(rng() % 32 + 1) / 4);
      l.bind(5, std::string_view(i % 3 ? "worked on the thing" : ""));
      if (!l.run().ok()) std::abort();
    }
  }
  if (!tx->commit().ok()) std::abort();
}

// Variants of the schema, by benchmark argument.
constexpr const char* kExtraIndex[3] = {
    "DROP INDEX idx_logs_client_date",                                      // the sums scan
    nullptr,                                                                // as created: they seek
    "CREATE INDEX idx_logs_client_date_hours ON logs(client_id, date, hours)",  // and read no row
};

World& world(int variant) {
  static std::unique_ptr<World> worlds[3];
  std::unique_ptr<World>& w = worlds[variant];
  if (w) return *w;
  w = std::make_unique<World>();
  std::string tmpl = (std::filesystem::temp_directory_path() / "bm-week-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  w->dir = tmpl;
  bm::Result<bm::Connection> r = bm::db::init(w->dir);
  if (!r) {
    std::fprintf(stderr, "db::init: %s\n", r.error().c_str());
    std::abort();
  }
  fill(r->get());
  if (kExtraIndex[variant]) must(r->get(), kExtraIndex[variant]);
  w->db.set(std::move(r).value());
  w->ctx = std::make_unique<bm::CommandContext>(bm::CommandContext{w->db, w->queue, w->desktop, w->clock});
  std::atexit([] {
    for (auto& x : worlds)
      if (x) {
        std::error_code ec;
        std::filesystem::remove_all(x->dir, ec);
      }
  });
  return *w;
}

// One command through dispatch_command, on the database of the schema variant.
void dispatch(benchmark::State& state, int variant, const char* name, const std::string& args_json) {
  World& w = world(variant);
  bm::json::Value args = bm::bench::parse_or_abort(args_json);
  bm::CallArgs call{&args, false};
  size_t bytes = 0;
  for (auto _ : state) {
    std::optional<bm::Reply> reply = bm::dispatch_command(*w.ctx, name, call);
    if (!reply || !reply->ok) {
      state.SkipWithError(reply ? reply->body.c_str() : "not handled");
      return;
    }
    bytes = reply->body.size();
    benchmark::DoNotOptimize(reply->body.data());
  }
  state.counters["answer_bytes"] = double(bytes);
}

// The week commands' argument.
const std::string kWeekArgs = std::string("{\"weekStart\":\"") + kWeekStart + "\"}";

// Steps a prepared statement to its end, touching every column.
int drain(bm::sql::Stmt& st) {
  int rows = 0;
  int n = sqlite3_column_count(st.get());
  while (st.step().value_or(false)) {
    for (int c = 0; c < n; ++c) benchmark::DoNotOptimize(sqlite3_column_text(st.get(), c));
    ++rows;
  }
  return rows;
}

void BM_WeekView(benchmark::State& state) {
  dispatch(state, static_cast<int>(state.range(0)), "get_week_view", kWeekArgs);
}

// One week statement, prepared, bound to the week and read to its end.
void bare_week_query(benchmark::State& state, const char* query) {
  World& w = world(static_cast<int>(state.range(0)));
  int rows = 0;
  for (auto _ : state) {
    auto conn = w.db.lock();
    bm::sql::Stmt st = bm::bench::prepare_or_abort(conn, query);
    st.bind(1, std::string_view(kWeekStart)).bind(2, std::string_view(kWeekEnd));
    rows = drain(st);
  }
  state.counters["rows"] = rows;
}

void BM_WeekView_BareSql(benchmark::State& state) {
  bare_week_query(state,
                  "SELECT l.id, l.client_id, l.preset_id, l.date, l.hours, l.notes, "
                  "COALESCE(c.name, p.name, 'Unknown') as entity_name FROM logs l "
                  "LEFT JOIN clients c ON l.client_id = c.id "
                  "LEFT JOIN internal_presets p ON l.preset_id = p.id "
                  "WHERE l.date >= ?1 AND l.date <= ?2 ORDER BY l.date, entity_name");
}

void BM_ClientProgress(benchmark::State& state) {
  dispatch(state, static_cast<int>(state.range(0)), "get_client_progress", kWeekArgs);
}

constexpr const char* kClientSum =
    "SELECT COALESCE(SUM(hours),0) FROM logs WHERE client_id=?1 AND date>=?2 AND date<=?3";

// The rows load_all_clients reads, keeping the ids.
void read_client_ids(sqlite3* conn, std::vector<int64_t>& ids) {
  ids.clear();
  bm::sql::Stmt st = bm::bench::prepare_or_abort(conn,
                   "SELECT id, name, nicknames, weekly_target, sf_url, domain_match, color FROM clients "
                   "ORDER BY name");
  while (st.step().value_or(false)) {
    ids.push_back(st.col_i64(0));
    for (int c = 1; c < 7; ++c) benchmark::DoNotOptimize(sqlite3_column_text(st.get(), c));
  }
}

void client_sum(bm::sql::Stmt& st, int64_t id) {
  st.bind(1, id).bind(2, std::string_view(kWeekStart)).bind(3, std::string_view(kWeekEnd));
  if (st.step().value_or(false)) benchmark::DoNotOptimize(st.col_f64(0));
}

void BM_ClientProgress_BareSql(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  std::vector<int64_t> ids;
  for (auto _ : state) {
    {
      auto conn = w.db.lock();
      read_client_ids(conn, ids);
    }
    for (int64_t id : ids) {
      auto conn = w.db.lock();
      bm::sql::Stmt st = bm::bench::prepare_or_abort(conn, kClientSum);
      client_sum(st, id);
    }
  }
  state.counters["clients"] = double(ids.size());
}

// The same statements with the per-client sum prepared once and reset, as
// the command runs them.
void BM_ClientProgress_BareSqlPreparedOnce(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  std::vector<int64_t> ids;
  for (auto _ : state) {
    auto conn = w.db.lock();
    read_client_ids(conn, ids);
    bm::sql::Stmt st = bm::bench::prepare_or_abort(conn, kClientSum);
    for (int64_t id : ids) {
      st.reset();
      client_sum(st, id);
    }
  }
  state.counters["clients"] = double(ids.size());
}

void BM_HoursDistribution(benchmark::State& state) {
  dispatch(state, static_cast<int>(state.range(0)), "get_hours_distribution", kWeekArgs);
}

void BM_HoursDistribution_BareSql(benchmark::State& state) {
  bare_week_query(state,
                  "SELECT COALESCE(c.name, p.name, 'Other') as label, SUM(l.hours) as total FROM logs l "
                  "LEFT JOIN clients c ON l.client_id = c.id "
                  "LEFT JOIN internal_presets p ON l.preset_id = p.id "
                  "WHERE l.date >= ?1 AND l.date <= ?2 GROUP BY label ORDER BY total DESC");
}

// get_weekly_totals for weeksBack weeks (the argument), through the command.
void BM_WeeklyTotals(benchmark::State& state) {
  dispatch(state, 1, "get_weekly_totals", "{\"weeksBack\":" + std::to_string(state.range(0)) + "}");
}

constexpr const char* kWeekSum = "SELECT COALESCE(SUM(hours),0) FROM logs WHERE date>=?1 AND date<=?2";

// The reference: one range-sum statement per week, each under its own hold
// of the lock, as the weekly totals were first computed.
void BM_WeeklyTotals_StatementPerWeek(benchmark::State& state) {
  World& w = world(1);
  const long long weeks = state.range(0);
  bm::LocalTime now = bm::to_local(w.clock.now());
  bm::Date today{now.year, now.month, now.day};
  bm::Date monday = bm::add_days(today, -((bm::weekday(today) + 6) % 7));
  for (auto _ : state) {
    std::string out = "[";
    std::optional<bm::sql::Stmt> st;
    for (long long i = weeks - 1; i >= 0; --i) {
      bm::Date start = bm::add_days(monday, -7 * i);
      std::string start_text = bm::format_date(start);
      std::string end_text = bm::format_date(bm::add_days(start, 6));
      auto conn = w.db.lock();
      if (!st)
        st.emplace(bm::bench::prepare_or_abort(conn, kWeekSum));
      st->bind(1, std::string_view(start_text)).bind(2, std::string_view(end_text));
      bm::Result<bool> row = st->step();
      double sum = row.ok() && *row ? st->col_f64(0) : 0;
      st->reset();
      if (out.size() > 1) out += ',';
      out += "{\"week_start\":";
      bm::json::write_string(out, start_text);
      out += ",\"total_hours\":";
      bm::json::write_f64(out, bm::round2(sum));
      out += '}';
    }
    out += ']';
    benchmark::DoNotOptimize(out.data());
    auto conn = w.db.lock();
    st.reset();
  }
}

// The page cache, on the database as created: get_weekly_totals over 520
// weeks with the cache capped at the argument (KiB; 2048 is SQLite's own
// default), and the heap the cache then holds.
void BM_WeeklyTotals_CacheKiB(benchmark::State& state) {
  World& w = world(1);
  std::string configured;
  {
    auto conn = w.db.lock();
    bm::sql::Stmt q = bm::bench::prepare_or_abort(conn, "PRAGMA cache_size");
    if (!q.step().value_or(false)) std::abort();
    configured = "PRAGMA cache_size = " + std::to_string(q.col_i64(0));
    must(conn, ("PRAGMA cache_size = -" + std::to_string(state.range(0))).c_str());
  }
  dispatch(state, 1, "get_weekly_totals", "{\"weeksBack\":520}");
  auto conn = w.db.lock();
  state.counters["cache_bytes"] = bm::bench::page_cache_bytes(conn);
  must(conn, configured.c_str());
}

// What the page cache of the program's connection holds: right after db::init
// opened the 100,000-log file, and after the week view, client progress, the
// distribution and 520 weekly totals. Each iteration opens a connection.
void BM_PageCacheOfAFreshConnection(benchmark::State& state) {
  World& w = world(1);
  double at_start = 0, after_reads = 0;
  for (auto _ : state) {
    bm::Database db;
    bm::Result<bm::Connection> opened = bm::db::init(w.dir);
    if (!opened) std::abort();
    db.set(std::move(opened).value());
    at_start = bm::bench::page_cache_bytes(db.lock());
    bm::CommandContext ctx{db, w.queue, w.desktop, w.clock};
    for (const auto& [name, args] : {std::pair<const char*, std::string>{"get_week_view", kWeekArgs},
                                     {"get_client_progress", kWeekArgs},
                                     {"get_hours_distribution", kWeekArgs},
                                     {"get_weekly_totals", "{\"weeksBack\":520}"}}) {
      bm::json::Value v = bm::bench::parse_or_abort(args);
      std::optional<bm::Reply> reply = bm::dispatch_command(ctx, name, bm::CallArgs{&v, false});
      if (!reply || !reply->ok) std::abort();
    }
    after_reads = bm::bench::page_cache_bytes(db.lock());
  }
  state.counters["start_bytes"] = at_start;
  state.counters["after_reads_bytes"] = after_reads;
  state.counters["file_bytes"] = double(std::filesystem::file_size(w.dir / "billowmere.db"));
}

BENCHMARK(BM_WeeklyTotals_CacheKiB)->Arg(2048)->Arg(8192)->Arg(16384)->Arg(32768)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageCacheOfAFreshConnection)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_WeeklyTotals)->Arg(4)->Arg(520)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WeeklyTotals_StatementPerWeek)->Arg(4)->Arg(520)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Argument: the schema variant (kExtraIndex).
BENCHMARK(BM_WeekView)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WeekView_BareSql)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientProgress)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientProgress_BareSql)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientProgress_BareSqlPreparedOnce)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoursDistribution)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoursDistribution_BareSql)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Both databases exist before the first measurement, so every benchmark
  // runs on the same heap and page cache layout.
  for (int v = 0; v < 3; ++v) world(v);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
