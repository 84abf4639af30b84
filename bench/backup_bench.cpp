// export_data and import_data through dispatch_command on a database of
// 100,000 logs, 200 clients and 20,000 e-mail items, built once in a temporary
// folder; as the reference, the sqlite3 tool's ".dump" of the same file, run as
// a child process with its output sent to /dev/null.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "backup/backup.h"
#include "commands/dispatcher.h"
#include "dates/clock.h"
#include "email/popup_queue.h"
#include "fakes/recording_desktop.h"
#include "json/json.h"
#include "store/database.h"
#include "store/sql.h"
#include "support/peak_memory.h"
#include "support/sample_data.h"

// The process's environment, passed unchanged to the sqlite3 child in BM_SqliteDumpReference.
extern char** environ;

namespace {

// Sizes of the sample database; each e-mail item's log_id is drawn from 1 to kLogs, and each log's
// client from 1 to kClients.
constexpr int kClients = 200;
constexpr int kLogs = 100000;
constexpr int kEmailItems = 20000;

// A BenchDatabase filled once, plus one export of it, which the read and import benchmarks reuse
// as their input so none of them pays for an export.
struct World : bm::bench::BenchDatabase {
  std::string backup;  // an export of the filled database

  // The fill must come before the export so the backup holds every row; any failure aborts the run
  // instead of measuring a half-built database.
  World() : BenchDatabase("bm-backup-bench") {
    fill();
    bm::json::Value prefs = bm::bench::parse_or_abort(R"({"hideWeekends":true,"copyIncludesHours":false})");
    auto g = db.lock();
    bm::Result<std::string> exported = bm::backup::export_zyl(g, prefs, clock.now());
    if (!exported) std::abort();
    backup = std::move(exported).value();
  }
  void fill() {
    auto g = db.lock();
    // Every insert below runs inside this one transaction, committed at the end of fill.
    bm::Result<bm::sql::Transaction> tx = bm::sql::Transaction::begin(g);
    if (!tx) std::abort();
    // Fixed seed, so every run builds the same rows and timings compare across runs.
    std::mt19937 rng(42);
    bm::bench::insert_sample_clients(g, kClients);
    // A few presets and note templates, one with a NULL shortcode, so the export covers these
    // tables and a NULL column too.
    if (!bm::sql::exec(g,
                  "INSERT INTO internal_presets (name, default_duration, auto_submit, default_note) VALUES "
                  "('Admin', 0.5, 1, 'paperwork'), ('Training', 2, 0, '');"
                  "INSERT INTO note_templates (content, shortcode) VALUES ('Weekly sync', '/ws'), ('Plain', NULL);")
             .ok())
      std::abort();
    bm::bench::insert_sample_logs(g, kLogs, kClients, rng);
    {
      // Prepared once, then reset and rebound for each row.
      bm::sql::Stmt s = bm::bench::prepare_or_abort(g,
                      "INSERT INTO email_log_items (log_id, conversation_id, subject, sent_on, minutes_assigned) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)");
      for (int i = 0; i < kEmailItems; ++i) {
        s.reset();
        // For i = 100 the conversation id ends in "100", the subject is "Re: proposal round 3"
        // (100 % 97), and minutes fall between 5 and 59.
        s.bind(1, static_cast<int64_t>(1 + rng() % kLogs))
            .bind(2, std::string_view("AAQkAGI2TG93AAAAAAA" + std::to_string(i)))
            .bind(3, std::string_view("Re: proposal round " + std::to_string(i % 97)))
            .bind(4, std::string_view("2024-05-06T10:15:00"))
            .bind(5, static_cast<int64_t>(5 + rng() % 55));
        if (!s.run().ok()) std::abort();
      }
    }
    if (!tx->commit().ok()) std::abort();
  }
};

// Function-local static, built on the first call and shared by every benchmark in the process, so
// later benchmarks see the database as earlier imports left it.
World& world() {
  static World w;
  return w;
}

void BM_ExportData(benchmark::State& state) {
  World& w = world();
  // The same preferences the World's own export used, passed as localPrefs.
  bm::json::Value args = bm::bench::parse_or_abort(R"({"localPrefs":{"hideWeekends":true,"copyIncludesHours":false}})");
  bm::CallArgs call{&args, false};
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::optional<bm::Reply> r = bm::dispatch_command(w.ctx, "export_data", call);
    if (!r || !r->ok) state.SkipWithError("export failed");
    // Keeps the last answer's size for the answer_MB counter.
    bytes = r->body.size();
    benchmark::DoNotOptimize(r->body.data());
  }
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
  auto g = w.db.lock();
  // The database file's size: page count times page size, e.g. 25,000 pages of 4096 bytes give
  // 102.4 MB.
  bm::sql::Stmt q =
      bm::bench::prepare_or_abort(g, "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
  if (q.step().value_or(false)) state.counters["db_MB"] = static_cast<double>(q.col_i64(0)) / 1e6;
}
BENCHMARK(BM_ExportData)->Unit(benchmark::kMillisecond)->UseRealTime();

// Parsing only; no database lock is taken.
void BM_ReadBackupFile(benchmark::State& state) {  // the reading part of an import
  World& w = world();
  for (auto _ : state) {
    bm::Result<bm::backup::ZylFile> f = bm::backup::read_zyl_file(w.backup);
    if (!f) state.SkipWithError(f.error().c_str());
    else benchmark::DoNotOptimize(f->logs);
  }
  state.counters["file_MB"] = static_cast<double>(w.backup.size()) / 1e6;
}
BENCHMARK(BM_ReadBackupFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportData(benchmark::State& state) {
  World& w = world();
  bm::json::Value args = bm::json::Value::object();
  // The whole backup as the content string, built once outside the loop so the loop times only the
  // command.
  args.add("content", bm::json::Value::string(w.backup));
  bm::CallArgs call{&args, false};
  // Each iteration imports the same file again into the same database.
  for (auto _ : state) {
    std::optional<bm::Reply> r = bm::dispatch_command(w.ctx, "import_data", call);
    if (!r || !r->ok) state.SkipWithError(r ? r->body.c_str() : "not handled");
  }
}
BENCHMARK(BM_ImportData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReloadTables(benchmark::State& state) {  // the database part of an import
  World& w = world();
  // Parsed once before the loop, so the loop times only import_zyl under the lock.
  bm::Result<bm::backup::ZylFile> f = bm::backup::read_zyl_file(w.backup);
  if (!f) std::abort();
  for (auto _ : state) {
    // The lock is held for one import and released at the end of each iteration.
    auto g = w.db.lock();
    if (bm::Status imported = bm::backup::import_zyl(g, *f); !imported) state.SkipWithError(imported.error().c_str());
  }
}
BENCHMARK(BM_ReloadTables)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peak that one run of `work` adds, as a multiple of the backup file's size.
template <class Work>
void peak_memory(benchmark::State& state, Work work) {
  // world() runs here, before bm::bench::peak_memory resets the peak, so building the World is
  // never counted in it.
  World& w = world();
  state.counters["file_MB"] = static_cast<double>(w.backup.size()) / 1e6;
  bm::bench::peak_memory(state, static_cast<double>(w.backup.size()), "times_file", [&] { work(w); });
}

// The arguments, with their copy of the backup, are built before the peak is reset, so that copy
// is not counted.
void BM_ImportData_PeakMemory(benchmark::State& state) {
  bm::json::Value args = bm::json::Value::object();
  args.add("content", bm::json::Value::string(world().backup));
  bm::CallArgs call{&args, false};
  peak_memory(state, [&](World& w) {
    std::optional<bm::Reply> r = bm::dispatch_command(w.ctx, "import_data", call);
    if (!r || !r->ok) state.SkipWithError(r ? r->body.c_str() : "not handled");
  });
}
// One iteration: the counters come from a single measured run.
BENCHMARK(BM_ImportData_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadBackupFile_PeakMemory(benchmark::State& state) {  // the parsed file alone
  peak_memory(state, [&](World& w) {
    bm::Result<bm::backup::ZylFile> f = bm::backup::read_zyl_file(w.backup);
    if (!f) state.SkipWithError(f.error().c_str());
  });
}
BENCHMARK(BM_ReadBackupFile_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: SQLite's own text dump of the same file.
void BM_SqliteDumpReference(benchmark::State& state) {
  World& w = world();
  // sqlite3 opens the very database file the World filled.
  std::string path = w.file().string();
  // posix_spawnp takes non-const char pointers; path.data() points into path, which outlives the
  // loop.
  char* argv[] = {const_cast<char*>("sqlite3"), path.data(), const_cast<char*>(".dump"), nullptr};
  for (auto _ : state) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output goes to /dev/null, so the time covers producing the dump, not
    // showing it.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "sqlite3", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // A nonzero rc means the child never started, for instance sqlite3 not found on PATH; break
    // ends the run instead of failing every iteration.
    if (rc != 0) {
      state.SkipWithError("sqlite3 could not be started");
      break;
    }
    int status = 0;
    // Waiting makes each iteration cover the child's whole run.
    waitpid(pid, &status, 0);
    // A nonzero exit or a signal counts as a failed dump.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("sqlite3 .dump failed");
  }
}
// Real time, since the work happens in a child process whose CPU time the benchmark's own timer
// does not see.
BENCHMARK(BM_SqliteDumpReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
