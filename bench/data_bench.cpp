// create_log and get_clients through dispatch_command on a database of
// 200 clients and 100,000 logs, built once in a temporary folder.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "commands/dispatcher.h"
#include "dates/clock.h"
#include "email/popup_queue.h"
#include "fakes/recording_desktop.h"
#include "json/json.h"
#include "store/database.h"
#include "store/sql.h"
#include "support/sample_data.h"

namespace {

// Client ids in the sample logs are drawn from 1 to kClients.
constexpr int kClients = 200;
constexpr int kLogs = 100000;

struct World : bm::bench::BenchDatabase {

  World() : BenchDatabase("bm-data-bench") {
    fill();
  }
  void fill() {
    auto g = db.lock();
    bm::Result<bm::sql::Transaction> tx = bm::sql::Transaction::begin(g);
    if (!tx) std::abort();
    std::mt19937 rng(42);
    bm::bench::insert_sample_clients(g, kClients);
    bm::bench::insert_sample_logs(g, kLogs, kClients, rng);
    if (!tx->commit().ok()) std::abort();
  }

  // Only for names dispatch_command handles: its optional answer is dereferenced without a check.
  bm::Reply call(std::string_view name, const bm::json::Value& args) {
    return *bm::dispatch_command(ctx, name, bm::CallArgs{&args, false});
  }
};

World& world() {
  static World w;  // built once, shared by every benchmark; its folder goes at exit
  return w;
}

bm::json::Value parse(std::string_view text) { return bm::bench::parse_or_abort(text); }

void BM_create_log(benchmark::State& state) {
  World& w = world();
  // Each iteration inserts one more log with client 17, one of the 200 sample clients, so the logs
  // table grows throughout the run.
  bm::json::Value args = parse(R"({"data":{"client_id":17,"preset_id":null,"date":"2024-05-06","hours":1.5,"notes":"benchmark entry"}})");
  for (auto _ : state) {
    bm::Reply r = w.call("create_log", args);
    if (!r.ok) state.SkipWithError(r.body.c_str());
    benchmark::DoNotOptimize(r.body.data());
  }
  // Reports logs created per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_create_log)->Unit(benchmark::kMicrosecond);

void BM_get_clients(benchmark::State& state) {
  World& w = world();
  bm::json::Value args = bm::json::Value::object();
  std::size_t bytes = 0;
  for (auto _ : state) {
    bm::Reply r = w.call("get_clients", args);
    if (!r.ok) state.SkipWithError(r.body.c_str());
    bytes = r.body.size();
    benchmark::DoNotOptimize(r.body.data());
  }
  // Size of the last answer, which is the same list on every call.
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_get_clients)->Unit(benchmark::kMicrosecond);

// The bare query with every column read, for comparison with the command.
void BM_clients_query_only(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto g = w.db.lock();
    // Prepared inside the loop, so each timing includes preparing the statement.
    bm::sql::Stmt s = bm::bench::prepare_or_abort(
        g, "SELECT id, name, nicknames, weekly_target, sf_url, domain_match, color FROM clients ORDER BY name");
    std::size_t bytes = 0;
    while (s.step().value_or(false)) {
      // Reading each column's byte length makes SQLite produce every value; 7 matches the columns
      // in the SELECT.
      for (int c = 0; c < 7; ++c) bytes += static_cast<std::size_t>(sqlite3_column_bytes(s.get(), c));
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_clients_query_only)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
