// Serving the largest page file: one lookup and a streaming decode per
// request, as the shell does it. Reports the time per request, the file's
// size and the compression ratio of the whole table.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <string>

#include "assets/asset_table.h"
#include "assets/serve.h"

namespace {

using namespace bm::assets;

const AssetEntry& largest() {
  const AssetTable& t = embedded_assets();
  const AssetEntry* best = nullptr;
  for (std::size_t i = 0; i < t.slot_count; ++i) {
    const AssetEntry& e = t.slots[i];
    if (!e.path.empty() && (!best || e.size > best->size)) best = &e;
  }
  return *best;
}

void table_counters(benchmark::State& state) {
  const AssetTable& t = embedded_assets();
  state.counters["entries"] = static_cast<double>(t.entry_count);
  state.counters["streams"] = static_cast<double>(t.stream_count);
  state.counters["table_bytes"] = static_cast<double>(t.original_bytes());
  state.counters["stream_bytes"] = static_cast<double>(t.compressed_bytes());
  state.counters["ratio"] = static_cast<double>(t.compressed_bytes()) / static_cast<double>(t.original_bytes());
}

void BM_ServeLargestAsset(benchmark::State& state) {
  const AssetEntry& e = largest();
  const std::string url = std::string(kOrigin) + std::string(e.path);
  for (auto _ : state) {
    Response r = serve_asset(url);
    benchmark::DoNotOptimize(r.body.data());
  }
  state.SetLabel(std::string(e.path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * e.size);
  state.counters["file_bytes"] = e.size;
  table_counters(state);
}
BENCHMARK(BM_ServeLargestAsset)->Unit(benchmark::kMicrosecond);

// The streaming decode as serve_asset runs it: the answer sized once from
// the entry's recorded length.
void BM_LookupAndDecodeLargest(benchmark::State& state) {
  const AssetTable& t = embedded_assets();
  const std::string path(largest().path);
  for (auto _ : state) {
    const AssetEntry* e = t.find(path);
    bm::Result<std::string> bytes = decode_stream(t.streams[e->stream], e->size);
    benchmark::DoNotOptimize(bytes->data());
  }
}
BENCHMARK(BM_LookupAndDecodeLargest)->Unit(benchmark::kMicrosecond);

// The same without the recorded length: the answer starts at the compressed
// length and grows while it streams.
void BM_LookupAndDecodeLargestUnsized(benchmark::State& state) {
  const AssetTable& t = embedded_assets();
  const std::string path(largest().path);
  for (auto _ : state) {
    const AssetEntry* e = t.find(path);
    bm::Result<std::string> bytes = decode_stream(t.streams[e->stream]);
    benchmark::DoNotOptimize(bytes->data());
  }
}
BENCHMARK(BM_LookupAndDecodeLargestUnsized)->Unit(benchmark::kMicrosecond);

// Reference: Brotli's one-shot decode into a buffer of the file's size.
void BM_OneShotDecodeLargest(benchmark::State& state) {
  const AssetTable& t = embedded_assets();
  const AssetEntry& e = largest();
  const AssetStream& s = t.streams[e.stream];
  for (auto _ : state) {
    std::string out(e.size, '\0');
    std::size_t n = out.size();
    if (BrotliDecoderDecompress(s.size, s.data, &n, reinterpret_cast<uint8_t*>(out.data())) !=
        BROTLI_DECODER_RESULT_SUCCESS) {
      state.SkipWithError("the stream does not decode");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_OneShotDecodeLargest)->Unit(benchmark::kMicrosecond);

void BM_LookupOnly(benchmark::State& state) {
  const AssetTable& t = embedded_assets();
  const std::string path(largest().path);
  for (auto _ : state) benchmark::DoNotOptimize(t.find(path));
}
BENCHMARK(BM_LookupOnly);

}  // namespace

BENCHMARK_MAIN();
