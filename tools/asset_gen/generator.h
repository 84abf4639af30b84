// What asset_gen does, as functions the tests can call: walk a page folder,
// compress and deduplicate the files, search the perfect hash, and write the
// C++ source of the table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::asset_gen {

struct PageFile {
  std::string path;   // "/popup/index.html"
  std::string bytes;
};

// Every regular file below `root`, in byte order of their paths (the walk
// order). Throws std::runtime_error when the folder cannot be read.
std::vector<PageFile> walk(const std::filesystem::path& root);

// The route "/_not-found" is answered through "/_not-found/index.html": a
// build that writes the not-found document only as "/404.html" gets that
// entry too, with the same bytes (so the same stream). Keeps the walk order.
void add_not_found_route(std::vector<PageFile>& files);

// A script file of the set: its hash is listed for a content policy.
bool is_script(std::string_view path);

// "'sha256-" + Base64 of the SHA-256 digest + "'".
std::string script_hash(std::string_view bytes);

// One complete Brotli stream of `bytes`.
std::string compress(std::string_view bytes, int quality = 11);

struct PerfectHash {
  uint64_t key = 0;
  std::vector<std::pair<uint32_t, uint32_t>> displacements;  // per bucket
  std::vector<int64_t> slots;                                // key index, -1 when empty
};

// Searches a key and displacements that place every key in its own slot
// (as many slots as keys). Deterministic: the same keys give the same
// answer. Throws std::invalid_argument on duplicate keys.
PerfectHash build_perfect_hash(const std::vector<std::string>& keys);

struct Table {
  std::vector<PageFile> files;              // walk order
  std::vector<std::string> streams;         // distinct compressed contents
  std::vector<uint32_t> stream_of;          // per file
  std::vector<std::string> script_hashes;   // walk order
  PerfectHash hash;
};

Table build_table(std::vector<PageFile> files, int quality = 11);

// The generated source: defines `const AssetTable& bm::assets::SYMBOL()`.
std::string emit_source(const Table& table, std::string_view symbol);

}  // namespace bm::asset_gen
