// The JSON reader and writer on a backup-sized document, and the frame's
// record reading, which every command with a `data` argument goes through.
#include <benchmark/benchmark.h>

#include <string>

#include "commands/frame.h"
#include "json/json.h"
#include "model.h"
#include "support/peak_memory.h"

namespace {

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
