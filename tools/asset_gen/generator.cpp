#include "generator.h"

#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <stdexcept>

#include "assets/phf.h"

namespace bm::asset_gen {

namespace fs = std::filesystem;

std::vector<PageFile> walk(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) throw std::runtime_error("not a folder: " + root.string());
  std::vector<PageFile> files;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) throw std::runtime_error("cannot read " + root.string() + ": " + ec.message());
  for (const fs::directory_entry& e : it) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + e.path().string());
    std::ostringstream data;
    data << in.rdbuf();
    PageFile f;
    f.path = "/" + fs::relative(e.path(), root).generic_string();
    f.bytes = std::move(data).str();
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) { return a.path < b.path; });
  return files;
}

void add_not_found_route(std::vector<PageFile>& files) {
  constexpr std::string_view kRouteDocument = "/_not-found/index.html";
  const PageFile* not_found = nullptr;
  for (const PageFile& f : files) {
    if (f.path == kRouteDocument) return;
    if (f.path == "/404.html") not_found = &f;
  }
  if (!not_found) return;
  PageFile route{std::string(kRouteDocument), not_found->bytes};
  auto at = std::lower_bound(files.begin(), files.end(), route.path,
                             [](const PageFile& f, const std::string& path) { return f.path < path; });
  files.insert(at, std::move(route));
}

bool is_script(std::string_view path) {
  return path.ends_with(".js") || path.ends_with(".mjs");
}

std::string script_hash(std::string_view bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = "'sha256-";
  out += b64;
  out += "'";
  g_free(b64);
  return out;
}

std::string compress(std::string_view bytes, int quality) {
  // A window just large enough for the file compresses as well as a larger
  // one, and lets the decoder keep a small ring buffer while it streams.
  int lgwin = BROTLI_MIN_WINDOW_BITS;
  while (lgwin < BROTLI_DEFAULT_WINDOW && (std::size_t{1} << lgwin) - 16 < bytes.size()) ++lgwin;
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(quality, lgwin, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

namespace {

// Tries one hash key; false when some bucket finds no free slots.
bool try_key(const std::vector<std::string>& keys, uint64_t key, PerfectHash& out) {
  const std::size_t n = keys.size();
  const std::size_t buckets = std::max<std::size_t>(1, (n + 2) / 3);
  std::vector<assets::phf::Parts> parts(n);
  std::vector<std::vector<uint32_t>> members(buckets);
  for (std::size_t i = 0; i < n; ++i) {
    parts[i] = assets::phf::split(assets::phf::hash(keys[i], key));
    members[parts[i].g % buckets].push_back(static_cast<uint32_t>(i));
  }
  std::vector<uint32_t> order(buckets);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return members[a].size() > members[b].size(); });

  out.key = key;
  out.displacements.assign(buckets, {0, 0});
  out.slots.assign(n, -1);
  std::vector<std::size_t> placed;
  for (uint32_t b : order) {
    const auto& m = members[b];
    if (m.empty()) break;
    bool done = false;
    for (uint32_t d1 = 0; d1 < n && !done; ++d1) {
      for (uint32_t d2 = 0; d2 < n && !done; ++d2) {
        placed.clear();
        bool ok = true;
        for (uint32_t k : m) {
          std::size_t s = assets::phf::slot(parts[k], d1, d2, n);
          if (out.slots[s] != -1 || std::find(placed.begin(), placed.end(), s) != placed.end()) {
            ok = false;
            break;
          }
          placed.push_back(s);
        }
        if (!ok) continue;
        for (std::size_t j = 0; j < m.size(); ++j) out.slots[placed[j]] = m[j];
        out.displacements[b] = {d1, d2};
        done = true;
      }
    }
    if (!done) return false;
  }
  return true;
}

}  // namespace

PerfectHash build_perfect_hash(const std::vector<std::string>& keys) {
  std::vector<std::string> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    throw std::invalid_argument("duplicate key");
  PerfectHash out;
  if (keys.empty()) {
    out.displacements.assign(1, {0, 0});
    return out;
  }
  for (uint64_t key = 1;; ++key) {
    if (try_key(keys, key, out)) return out;
    if (key > 100000) throw std::runtime_error("no perfect hash found");
  }
}

Table build_table(std::vector<PageFile> files, int quality) {
  Table t;
  t.files = std::move(files);
  std::map<std::string_view, uint32_t> seen;  // content -> stream
  std::vector<std::string> keys;
  for (const PageFile& f : t.files) {
    auto [it, fresh] = seen.emplace(f.bytes, static_cast<uint32_t>(t.streams.size()));
    if (fresh) t.streams.push_back(compress(f.bytes, quality));
    t.stream_of.push_back(it->second);
    if (is_script(f.path)) t.script_hashes.push_back(script_hash(f.bytes));
    keys.push_back(f.path);
  }
  t.hash = build_perfect_hash(keys);
  return t;
}

namespace {

// A C++ string literal holding exactly these bytes.
std::string literal(std::string_view s) {
  std::string out = "std::string_view{\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  out += "\", ";
  out += std::to_string(s.size());
  out += "}";
  return out;
}

}  // namespace

std::string emit_source(const Table& t, std::string_view symbol) {
  std::string o;
  o += "// Generated by asset_gen. Do not edit.\n";
  o += "#include \"assets/asset_table.h\"\n\n";
  o += "namespace bm::assets {\nnamespace {\n\n";
  for (std::size_t i = 0; i < t.streams.size(); ++i) {
    o += "const unsigned char s" + std::to_string(i) + "[] = {";
    const std::string& s = t.streams[i];
    for (std::size_t j = 0; j < s.size(); ++j) {
      if (j % 24 == 0) o += "\n";
      o += std::to_string(static_cast<unsigned char>(s[j]));
      o += ',';
    }
    o += "\n};\n";
  }
  o += "\nconst AssetStream kStreams[] = {\n";
  for (std::size_t i = 0; i < t.streams.size(); ++i)
    o += "    {s" + std::to_string(i) + ", sizeof s" + std::to_string(i) + "},\n";
  if (t.streams.empty()) o += "    {nullptr, 0},\n";
  o += "};\n\nconst AssetEntry kSlots[] = {\n";
  for (int64_t k : t.hash.slots) {
    if (k < 0) {
      o += "    {std::string_view{}, 0, 0},\n";
    } else {
      const PageFile& f = t.files[static_cast<std::size_t>(k)];
      o += "    {" + literal(f.path) + ", " + std::to_string(t.stream_of[static_cast<std::size_t>(k)]) + ", " +
           std::to_string(f.bytes.size()) + "},\n";
    }
  }
  if (t.hash.slots.empty()) o += "    {std::string_view{}, 0, 0},\n";
  o += "};\n\nconst DisplacementPair kDisplacements[] = {\n";
  for (const auto& [d1, d2] : t.hash.displacements)
    o += "    {" + std::to_string(d1) + ", " + std::to_string(d2) + "},\n";
  o += "};\n\n";
  if (!t.script_hashes.empty()) {
    o += "const std::string_view kScriptHashes[] = {\n";
    for (const std::string& h : t.script_hashes) o += "    " + literal(h) + ",\n";
    o += "};\n\n";
  }
  o += "const AssetTable kTable = {\n";
  o += "    " + std::to_string(t.hash.key) + "ULL,\n";
  o += "    kDisplacements, " + std::to_string(t.hash.displacements.size()) + ",\n";
  o += "    kSlots, " + std::to_string(t.hash.slots.size()) + ",\n";
  o += "    " + std::to_string(t.files.size()) + ",\n";
  o += "    kStreams, " + std::to_string(t.streams.size()) + ",\n";
  if (t.script_hashes.empty())
    o += "    nullptr, 0,\n";
  else
    o += "    kScriptHashes, " + std::to_string(t.script_hashes.size()) + ",\n";
  o += "    nullptr, 0,\n";
  o += "};\n\n}  // namespace\n\n";
  o += "const AssetTable& " + std::string(symbol) + "() { return kTable; }\n\n";
  o += "}  // namespace bm::assets\n";
  return o;
}

}  // namespace bm::asset_gen
