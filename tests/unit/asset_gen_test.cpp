// The generator: the perfect hash, the walk, the script hashes and the
// determinism of the generated source; the desktop entry's Exec line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "assets/asset_table.h"
#include "desktop_entry.h"
#include "generator.h"
#include "support/fixture_assets.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace bm::asset_gen;
using bm::assets::AssetEntry;
using bm::assets::AssetTable;

const fs::path kFixtures = fs::path(BM_SOURCE_DIR) / "tests/fixtures";

// An AssetTable over `keys` laid out by the generator's hash.
struct RuntimeTable {
  // table holds raw pointers into slots and displacements, so neither vector may grow after the
  // constructor fills them.
  std::vector<std::string> keys;
  std::vector<AssetEntry> slots;
  std::vector<bm::assets::DisplacementPair> displacements;
  AssetTable table;
  explicit RuntimeTable(std::vector<std::string> k) : keys(std::move(k)) {
    const PerfectHash h = build_perfect_hash(keys);
    // Each slot holds the index of the key placed there, or a negative value when it is empty.
    // Empty slots get a default entry. Size and stream stay 0, since only find is exercised.
    for (int64_t i : h.slots)
      slots.push_back(i < 0 ? AssetEntry{} : AssetEntry{keys[static_cast<std::size_t>(i)], 0, 0});
    for (auto [d1, d2] : h.displacements) displacements.push_back({d1, d2});
    table.hash_key = h.key;
    table.displacements = displacements.data();
    table.bucket_count = displacements.size();
    table.slots = slots.data();
    table.slot_count = slots.size();
    table.entry_count = keys.size();
  }
};

// Covers sizes from a single key up to 2000. Every key must be found with its own path, and the
// table must not be larger than the key count.
TEST(PerfectHash, FindsEveryKeyAndRejectsAbsentOnes) {
  for (std::size_t n : {1u, 2u, 3u, 7u, 75u, 500u, 2000u}) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back("/_next/static/chunks/" + std::to_string(i * 2654435761u % 1000003) + ".js");
    RuntimeTable rt(keys);
    EXPECT_EQ(rt.table.slot_count, n);  // one slot per key
    for (const std::string& k : keys) {
      const AssetEntry* e = rt.table.find(k);
      ASSERT_NE(e, nullptr) << n << " " << k;
      EXPECT_EQ(e->path, k);
    }
    // Near misses of present keys, one with a byte added and one with the leading slash dropped,
    // must both fail, so find compares the whole key and does not stop at its hash.
    for (const std::string& k : keys) {
      EXPECT_EQ(rt.table.find(k + "x"), nullptr);
      EXPECT_EQ(rt.table.find(k.substr(1)), nullptr);
    }
    EXPECT_EQ(rt.table.find(""), nullptr);
  }
}

// Each compiled fixture table is checked against a fresh walk of its folder: same entry count, and
// for every file its path, its size and its decoded stream bytes.
TEST(PerfectHash, CompiledTablesFindEveryFileOfTheirFolder) {
  const std::pair<const AssetTable*, const char*> sets[] = {{&bm::assets::fixture_pages(), "pages"},
                                                            {&bm::assets::fixture_pages_noindex(), "pages-noindex"},
                                                            {&bm::assets::fixture_pages_odd(), "pages-odd"}};
  for (auto [table, folder] : sets) {
    const std::vector<PageFile> files = walk(kFixtures / folder);
    ASSERT_EQ(table->entry_count, files.size()) << folder;
    for (const PageFile& f : files) {
      const AssetEntry* e = table->find(f.path);
      ASSERT_NE(e, nullptr) << f.path;
      EXPECT_EQ(e->path, f.path);
      EXPECT_EQ(e->size, f.bytes.size());
      const bm::Result<std::string> bytes = bm::assets::decode_stream(table->streams[e->stream]);
      ASSERT_TRUE(bytes.ok()) << f.path;
      EXPECT_EQ(*bytes, f.bytes) << f.path;
    }
    // Wrong extension, wrong case, no leading slash, a folder and the root all miss: find does no
    // case folding and does not map a folder to its index.html.
    for (const char* absent : {"/index.htm", "/INDEX.HTML", "index.html", "/popup/", "/", ""})
      EXPECT_EQ(table->find(absent), nullptr) << folder << " " << absent;
  }
}

// A duplicate key throws. A table built from no keys and a default AssetTable both answer null for
// any lookup.
TEST(PerfectHash, RefusesDuplicateKeysAndHandlesNone) {
  EXPECT_THROW(build_perfect_hash({"/a", "/b", "/a"}), std::invalid_argument);
  RuntimeTable empty({});
  EXPECT_EQ(empty.table.find("/index.html"), nullptr);
  EXPECT_EQ(AssetTable{}.find("/index.html"), nullptr);
}

// walk returns paths that start with '/' and use only forward slashes, in strictly increasing
// std::string order, which also rules out duplicates. A missing folder throws.
TEST(Walk, ListsEveryFileByPathInByteOrder) {
  const std::vector<PageFile> files = walk(kFixtures / "pages");
  ASSERT_FALSE(files.empty());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].path.front(), '/');
    EXPECT_EQ(files[i].path.find('\\'), std::string::npos);
    if (i > 0) {
      EXPECT_LT(files[i - 1].path, files[i].path);
    }
    seen.insert(files[i].path);
  }
  EXPECT_TRUE(seen.count("/index.html"));
  EXPECT_TRUE(seen.count("/_next/static/chunks/main-app.js"));
  EXPECT_THROW(walk(kFixtures / "no-such-folder"), std::runtime_error);
}

// When /404.html exists and /_not-found/index.html does not, the second is inserted right after
// the first, keeping path order. In every other case the list is left unchanged.
TEST(NotFoundRoute, TheNotFoundDocumentAlsoServesItsRoute) {
  struct Case {
    const char* what;
    std::vector<PageFile> files;
    std::vector<std::string> paths;  // afterwards, in order
  } cases[] = {
      {"only 404.html", {{"/404.html", "nf"}, {"/index.html", "home"}, {"/popup/index.html", "p"}},
       {"/404.html", "/_not-found/index.html", "/index.html", "/popup/index.html"}},
      {"already there", {{"/404.html", "nf"}, {"/_not-found/index.html", "own"}},
       {"/404.html", "/_not-found/index.html"}},
      {"no not-found document", {{"/index.html", "home"}}, {"/index.html"}},
  };
  for (Case& c : cases) {
    add_not_found_route(c.files);
    std::vector<std::string> paths;
    for (const PageFile& f : c.files) paths.push_back(f.path);
    EXPECT_EQ(paths, c.paths) << c.what;
  }
  // The added entry holds the document's bytes; one already there keeps its own.
  EXPECT_EQ(cases[0].files[1].bytes, "nf");
  EXPECT_EQ(cases[1].files[1].bytes, "own");
  // The inserted route has the same bytes as /404.html, so the content deduplication shown by
  // BuildTable gives it the same stream.
  const Table t = build_table(cases[0].files, 5);
  EXPECT_EQ(t.stream_of[0], t.stream_of[1]);  // one stream for both
}

// The result is the base64 digest, prefixed with sha256- and wrapped in single quotes. is_script
// goes by the last extension, so a .js.map file is not a script.
TEST(ScriptHash, IsSha256InBase64Quoted) {
  EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_TRUE(is_script("/_next/static/chunks/a.js"));
  EXPECT_TRUE(is_script("/m.mjs"));
  EXPECT_FALSE(is_script("/_next/static/chunks/polyfills.js.map"));
  EXPECT_FALSE(is_script("/index.html"));
}

// Four files with two distinct contents give two streams. stream_of maps each file to its stream
// in order of first appearance, while script hashes are counted per .js file.
TEST(BuildTable, StoresEachContentOnce) {
  std::vector<PageFile> files = {{"/a.html", "same"}, {"/b.js", "other"}, {"/c/index.html", "same"}, {"/d.js", "other"}};
  const Table t = build_table(files, 5);
  EXPECT_EQ(t.streams.size(), 2u);
  EXPECT_EQ(t.stream_of, (std::vector<uint32_t>{0, 1, 0, 1}));
  EXPECT_EQ(t.script_hashes.size(), 2u);  // one per script file, shared content or not
}

std::string slurp(const fs::path& p) { return bm::testing::read_file(p); }

TEST(AssetGen, OutputIsDeterministic) {
  bm::testing::TempFolders folders;
  const fs::path a = folders.tmp() / "a.cpp", b = folders.tmp() / "b.cpp";
  for (const fs::path& out : {a, b}) {
    const std::string cmd = std::string(BM_ASSET_GEN_PATH) + " " + (kFixtures / "pages").string() + " " +
                            out.string() + " fixture_pages > /dev/null";
    // std::system returns 0 only when the generator exits with status 0.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  const std::string first = slurp(a);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, slurp(b));
  // The same as the source the build compiled, and as the generator in process.
  EXPECT_EQ(first, slurp(fs::path(BM_GENERATED_DIR) / "fixture_pages.cpp"));
  EXPECT_EQ(first, emit_source(build_table(walk(kFixtures / "pages")), "fixture_pages"));
  EXPECT_EQ(first.find(BM_SOURCE_DIR), std::string::npos);  // no machine's path in it
}

TEST(AssetGen, FailsClearlyOnBadInput) {
  bm::testing::TempFolders folders;
  const std::string gen = BM_ASSET_GEN_PATH;
  const std::string err = (folders.tmp() / "err.txt").string();
  // Without arguments the generator exits with 2 and prints its usage. With a folder that does not
  // exist it exits with 1 and writes no output file.
  EXPECT_EQ(WEXITSTATUS(std::system((gen + " 2> " + err).c_str())), 2);
  EXPECT_NE(slurp(err).find("usage: asset_gen"), std::string::npos);
  const std::string missing = (folders.tmp() / "missing").string();
  EXPECT_EQ(WEXITSTATUS(std::system((gen + " " + missing + " " + (folders.tmp() / "o.cpp").string() + " 2> " + err).c_str())), 1);
  EXPECT_NE(slurp(err).find("asset_gen: not a folder"), std::string::npos);
  EXPECT_FALSE(fs::exists(folders.tmp() / "o.cpp"));
}

// The Exec value as a desktop launcher reads it back: the key file's escapes
// first, then the command line's quoting; '%' starts a field code.
TEST(DesktopEntry, ExecNamesTheProgramWhateverItsPathHolds) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // Plain paths stay unquoted, and there '%' is only doubled. Any space, '$', '"', '`', backslash,
  // apostrophe, tab or ';' puts the path in double quotes. Inside the quotes, '$', '"', '`' and a
  // backslash get a backslash, and the key file's escaping then doubles every backslash. So one
  // backslash becomes four, and a tab is written as \t.
  const Case cases[] = {
      {"/usr/local/bin/billowmere", "/usr/local/bin/billowmere"},
      {"/opt/my apps/bin/billowmere", "\"/opt/my apps/bin/billowmere\""},
      {"/opt/a$b/billowmere", "\"/opt/a\\\\$b/billowmere\""},
      {"/opt/a\\b/billowmere", "\"/opt/a\\\\\\\\b/billowmere\""},
      {"/opt/a\"b`c/billowmere", "\"/opt/a\\\\\"b\\\\`c/billowmere\""},
      {"/opt/it's/billowmere", "\"/opt/it's/billowmere\""},
      {"/opt/100%/billowmere", "/opt/100%%/billowmere"},
      {"/opt/a\tb/billowmere", "\"/opt/a\\tb/billowmere\""},
      {"/opt/a;b/billowmere", "\"/opt/a;b/billowmere\""},
  };
  for (const Case& c : cases) EXPECT_EQ(bm::desktop_entry::exec_value(c.path), c.exec) << c.path;
}

TEST(DesktopEntry, NamesTheProgramItsIconAndItsMenuCategories) {
  // The space in the path makes the Exec line quoted. The entry must start with the group header
  // and contain each key line whole.
  const std::string entry = bm::desktop_entry::render("/opt/b m/bin/billowmere");
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  for (const char* line : {"\nType=Application\n", "\nName=Billowmere\n", "\nExec=\"/opt/b m/bin/billowmere\"\n",
                           "\nIcon=billowmere\n", "\nTerminal=false\n", "\nCategories=Office;ProjectManagement;\n"}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  }
}

}  // namespace
