// The JSON reader and writer on a backup-sized document, and the frame's
// record reading, which every command with a `data` argument goes through.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "commands/frame.h"
#include "json/json.h"
#include "model.h"
#include "support/peak_memory.h"

// What the program asks of the allocator, which the resident peak does not
// show where pages are reserved and never touched: the bytes held at the
// most while counting.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_held{0}, g_most{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (g_counting.load(std::memory_order_relaxed)) {
    const std::size_t held = g_held += malloc_usable_size(p);
    std::size_t most = g_most.load(std::memory_order_relaxed);
    while (held > most && !g_most.compare_exchange_weak(most, held)) {
    }
  }
  return p;
}

void operator delete(void* p) noexcept {
  if (p && g_counting.load(std::memory_order_relaxed)) g_held -= malloc_usable_size(p);
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// Runs `work` once and sets the counter peak_asked_MB, the most it held of
// the allocator at once, and `ratio_name`, that as a multiple of `input_bytes`.
template <class Work>
void allocation_peak(benchmark::State& state, double input_bytes, const char* ratio_name, Work work) {
  g_held = g_most = 0;
  g_counting = true;
  work();
  g_counting = false;
  state.counters["peak_asked_MB"] = static_cast<double>(g_most.load()) / 1e6;
  state.counters[ratio_name] = static_cast<double>(g_most.load()) / input_bytes;
}

// 20,000 log rows, about 2 MB, in the backup's shape.
const std::string& sample_document() {
  static const std::string text = [] {
    std::string s = "[";
    for (int k = 0; k < 20000; ++k) {
      if (k) s += ",\n  ";
      s += "{\"client_id\": " + std::to_string(k % 200) + ", \"created_at\": \"2024-01-08 10:00:00\", \"date\": ";
      s += "\"2024-01-08\", \"hours\": " + std::to_string(0.25 * (k % 17)) + ", \"id\": " + std::to_string(k + 1);
      s += ", \"notes\": \"Call with \\\"Acme\\\" about the \\u00e9t\\u00e9 plan\", \"preset_id\": null}";
    }
    s += "]";
    return s;
  }();
  return text;
}

void BM_Parse(benchmark::State& state) {
  const std::string& text = sample_document();
  for (auto _ : state) {
    bm::Result<bm::json::Value> v = bm::json::parse(text);
    benchmark::DoNotOptimize(v.ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

// An outside answer of many small values just under the 16 MiB cap: 15 MiB of [0,0,...].
const std::string& small_values_document() {
  static const std::string text = [] {
    const std::size_t bytes = 15u << 20;
    std::string s;
    s.reserve(bytes);
    s += '[';
    while (s.size() + 2 < bytes) s += "0,";
    s += "0]";
    return s;
  }();
  return text;
}

void BM_ParseSmallValues(benchmark::State& state) {
  const std::string& text = small_values_document();
  for (auto _ : state) {
    bm::Result<bm::json::Value> v = bm::json::parse(text);
    if (!v) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v.ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSmallValues)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parsed value's peak (it is freed inside the run), as a multiple of the text.
void BM_ParseSmallValues_PeakMemory(benchmark::State& state) {
  const std::string& text = small_values_document();
  state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
  bm::bench::peak_memory(state, static_cast<double>(text.size()), "times_text", [&] {
    bm::Result<bm::json::Value> v = bm::json::parse(text);
    if (!v) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v.ok());
  });
}
BENCHMARK(BM_ParseSmallValues_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// An import's arguments from the pages: the backup file as one JSON string
// (sample_document's 20,000 rows, repeated to about 15 MiB).
const std::string& import_arguments() {
  static const std::string text = [] {
    std::string file;
    while (file.size() < (15u << 20)) file += sample_document();
    std::string s = "{\"content\":";
    bm::json::write_string(s, file);
    s += '}';
    return s;
  }();
  return text;
}

// What the parse asks of the allocator at the most, as a multiple of the
// text: for many small values and for one long text.
void BM_Parse_AskedMemory(benchmark::State& state) {
  const std::string& text = state.range(0) == 0 ? small_values_document() : import_arguments();
  state.SetLabel(state.range(0) == 0 ? "small values" : "import arguments");
  state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
  for (auto _ : state) {
    allocation_peak(state, static_cast<double>(text.size()), "times_text", [&] {
      bm::Result<bm::json::Value> v = bm::json::parse(text);
      if (!v) state.SkipWithError(v.error().c_str());
      benchmark::DoNotOptimize(v.ok());
    });
  }
}
BENCHMARK(BM_Parse_AskedMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteSorted(benchmark::State& state) {
  bm::json::Value v = bm::json::parse(sample_document()).value_or(bm::json::Value());
  std::string out;
  for (auto _ : state) {
    out.clear();
    bm::json::write_value_sorted(out, v);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteSorted)->Unit(benchmark::kMillisecond);

void BM_WriteReal(benchmark::State& state) {
  std::string out;
  double x = 0.1;
  for (auto _ : state) {
    out.clear();
    for (int k = 0; k < 1000; ++k) bm::json::write_f64(out, x * k);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_WriteReal);

void BM_ReadClientInput(benchmark::State& state) {
  bm::json::Value v = bm::json::parse(R"({"data":{"name":"Acme","nicknames":["a","b"],"weekly_target":40,"sf_url":null,
      "domain_match":"acme.com","color":"#ff0000"}})")
                          .value_or(bm::json::Value());
  bm::CallArgs call{&v, false};
  for (auto _ : state) {
    bm::Args args("create_client", call);
    bm::Result<bm::ClientInput> in = args.record<bm::ClientInput>("data");
    benchmark::DoNotOptimize(in.ok());
  }
}
BENCHMARK(BM_ReadClientInput);

}  // namespace

BENCHMARK_MAIN();
