// serve_asset and the asset table, against tables compiled from the fixture
// page sets in tests/fixtures/pages*.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "assets/serve.h"
#include "generator.h"
#include "support/fixture_assets.h"
#include "support/test_support.h"
#include "text/utf8.h"

namespace {

using namespace bm::assets;
namespace fs = std::filesystem;

// Every expected body below is read from a set under this directory, so the compiled tables and
// these files must stay in step for the byte comparisons to hold.
const fs::path kFixtures = fs::path(BM_SOURCE_DIR) / "tests/fixtures";

// Returns one fixture file's raw bytes. For example, fixture("pages", "popup/index.html") reads
// kFixtures/pages/popup/index.html and serves as the expected body.
std::string fixture(const std::string& set, const std::string& rel) {
  return bm::testing::read_file(kFixtures / set / rel);
}

// Prefixes kOrigin, so url("/popup") is the origin followed by "/popup" and url("") is the bare
// origin with no path at all.
std::string url(std::string_view path) { return std::string(kOrigin) + std::string(path); }

// One row of the parameterised table: the request, the Content-Type it must get, and the fixture
// file whose bytes must come back.
struct ServeCase {
  std::string request;  // a full URL
  std::string type;
  std::string file;  // the fixture file whose bytes come back
};

// Lets gtest print a failing parameter as its request URL instead of a dump of the struct's bytes.
void PrintTo(const ServeCase& c, std::ostream* os) { *os << c.request; }

class ServeTable : public ::testing::TestWithParam<ServeCase> {};

// Each case must answer 200 with exactly two headers, Content-Type first and
// Access-Control-Allow-Origin second. Headers are checked by index, so adding or reordering a
// header breaks every row.
TEST_P(ServeTable, AnswersTheFileWithItsType) {
  const ServeCase& c = GetParam();
  const Response r = serve_asset(fixture_pages(), c.request);
  EXPECT_EQ(r.status, 200);
  // ASSERT rather than EXPECT, so that indexing headers[0] and headers[1] below never runs past
  // the end.
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0].first, "Content-Type");
  EXPECT_EQ(r.headers[0].second, c.type);
  EXPECT_EQ(r.headers[1].first, "Access-Control-Allow-Origin");
  EXPECT_EQ(r.headers[1].second, "billowmere://localhost");
  // The body is compared byte for byte with the source file, so the stored stream must decode to
  // exactly what is on disk.
  EXPECT_EQ(r.body, fixture("pages", c.file)) << c.request;
}

// Each row below checks one lookup rule. An empty path, an unknown path and "/analytics.html" fall
// back to the main document. A folder name reaches its index.html. Percent escapes, doubled
// slashes, "." segments and backslashes are normalised. Query and fragment are dropped. Lookups
// are case-sensitive. On fallback, ".svg" keeps its own type while ".ico" goes out as text/html.
// ".js.map" has no type row, so it is served as text/html.
INSTANTIATE_TEST_SUITE_P(
    Fixture, ServeTable,
    ::testing::Values(
        ServeCase{url("/"), "text/html", "index.html"},
        ServeCase{url(""), "text/html", "index.html"},
        ServeCase{url("/index.html"), "text/html", "index.html"},
        ServeCase{url("/index"), "text/html", "index.html"},
        ServeCase{url("/no/such/page"), "text/html", "index.html"},
        ServeCase{url("/analytics.html"), "text/html", "index.html"},
        ServeCase{url("/popup"), "text/html", "popup/index.html"},
        ServeCase{url("/popup/"), "text/html", "popup/index.html"},
        ServeCase{url("/popup/index.html"), "text/html", "popup/index.html"},
        ServeCase{url("/%70opup"), "text/html", "popup/index.html"},
        ServeCase{url("//popup"), "text/html", "popup/index.html"},
        ServeCase{url("/./popup"), "text/html", "popup/index.html"},
        ServeCase{url("/popup%5Cindex.html"), "text/html", "popup/index.html"},
        ServeCase{url("/analytics/?week=2024-01-07&_rsc=1x#top"), "text/html", "analytics/index.html"},
        ServeCase{url("/analytics#/popup"), "text/html", "analytics/index.html"},
        ServeCase{url("/analytics/index.txt"), "text/plain", "analytics/index.txt"},
        ServeCase{url("/analytics/index.txt?_rsc=abc"), "text/plain", "analytics/index.txt"},
        ServeCase{url("/ANALYTICS/INDEX.TXT"), "text/html", "index.html"},
        ServeCase{url("/missing.svg"), "image/svg+xml", "index.html"},
        ServeCase{url("/favicon.ico"), "text/html", "index.html"},
        ServeCase{url("/_next/static/chunks/polyfills.js.map"), "text/html", "_next/static/chunks/polyfills.js.map"},
        ServeCase{url("/_next/static/chunks/main-app.js"), "text/javascript", "_next/static/chunks/main-app.js"},
        ServeCase{url("/_next/static/chunks/app.css"), "text/css", "_next/static/chunks/app.css"},
        ServeCase{url("/_next/static/fixturebuild0000000001/manifest.json"), "application/json",
                  "_next/static/fixturebuild0000000001/manifest.json"},
        ServeCase{url("/_next/static/media/sans.woff2"), "font/woff2", "_next/static/media/sans.woff2"},
        ServeCase{url("/_next/static/media/sans.woff"), "font/woff", "_next/static/media/sans.woff"},
        ServeCase{url("/logo.svg"), "image/svg+xml", "logo.svg"},
        ServeCase{url("/404"), "text/html", "404.html"},
        ServeCase{url("/404/"), "text/html", "404.html"},
        ServeCase{url("/_not-found"), "text/html", "_not-found/index.html"},
        // Outside the origin the path is empty: the main document.
        ServeCase{"https://example.com/popup", "text/html", "index.html"},
        ServeCase{"billowmere://localhost.example.com/popup", "text/html", "index.html"},
        ServeCase{"billowmere://localhost:8080/popup", "text/html", "index.html"}));

// fixture_pages_noindex lacks the main document, so a fallback has nothing to land on. The answer
// is then a 500 whose text/plain body names a key without its leading slash.
TEST(ServeAsset, MissingMainDocumentAnswers500WithThePath) {
  const Response root = serve_asset(fixture_pages_noindex(), url("/"));
  EXPECT_EQ(root.status, 500);
  ASSERT_NE(root.header("Content-Type"), nullptr);
  EXPECT_EQ(*root.header("Content-Type"), "text/plain");
  ASSERT_NE(root.header("Access-Control-Allow-Origin"), nullptr);
  EXPECT_EQ(*root.header("Access-Control-Allow-Origin"), "billowmere://localhost");
  EXPECT_EQ(root.body, "asset not found: index.html");

  // A deep miss names the requested key, not the main document. "/a/b/?q=1" loses its query and
  // trailing slash before the message, giving "a/b".
  const Response deep = serve_asset(fixture_pages_noindex(), url("/a/b/?q=1"));
  EXPECT_EQ(deep.status, 500);
  EXPECT_EQ(deep.body, "asset not found: a/b");

  // The other files of that set are still served.
  const Response popup = serve_asset(fixture_pages_noindex(), url("/popup"));
  // Only the main document is absent from this set, so an existing page still resolves normally.
  EXPECT_EQ(popup.status, 200);
  EXPECT_EQ(popup.body, fixture("pages-noindex", "popup/index.html"));
}

// The same repaired body must come back whether the page is asked for with or without its ".html"
// suffix.
TEST(ServeAsset, DocumentsGoOutAsValidUtf8AndOtherFilesAsStored) {
  const std::string fixed = "<!DOCTYPE html><html><body>caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD( ok</body></html>";
  for (const char* path : {"/broken-bytes.html", "/broken-bytes"}) {
    const Response r = serve_asset(fixture_pages_odd(), url(path));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, fixed) << path;
  }
  // A PNG start wins over the ".ico" row; its bytes stay untouched.
  const Response ico = serve_asset(fixture_pages_odd(), url("/picture.ico"));
  EXPECT_EQ(*ico.header("Content-Type"), "image/png");
  EXPECT_EQ(ico.body, fixture("pages-odd", "picture.ico"));
}

// The body's start is tried first and the path's extension second. For example, note.txt sniffs as
// HTML despite ".txt", and words.css has no recognised start, so it falls back to its extension.
TEST(ServeAsset, ContentTypeByStartThenByRequestedPath) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/note.txt", "text/html"},    // white space, then "<P" and a space
      {"/feed.json", "text/xml"},    // "<?xml"
      {"/words.css", "text/css"},    // no recognised start
      {"/shape.svg", "image/svg+xml"},
  };
  for (const Case& c : cases) {
    const Response r = serve_asset(fixture_pages_odd(), url(c.path));
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(*r.header("Content-Type"), c.type) << c.path;
  }
}

// Entries with identical bytes point at one stream index. The three not-found pages share one, and
// the main document has its own.
TEST(AssetTable, IdenticalFilesShareOneStream) {
  const AssetTable& t = fixture_pages();
  const AssetEntry* a = t.find("/404.html");
  const AssetEntry* b = t.find("/404/index.html");
  const AssetEntry* c = t.find("/_not-found/index.html");
  const AssetEntry* d = t.find("/index.html");
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(a->stream, b->stream);
  EXPECT_EQ(a->stream, c->stream);
  EXPECT_NE(a->stream, d->stream);
  // The flight data and the analytics index.txt have the same content, so they must collapse to
  // one stream too.
  EXPECT_EQ(t.find("/analytics/index.txt")->stream, t.find("/analytics/__flight.analytics.txt")->stream);
  EXPECT_EQ(serve_asset(t, url("/404")).body, serve_asset(t, url("/_not-found")).body);

  // As many streams as distinct contents on disk, as many entries as files.
  std::set<std::string> contents;
  std::size_t files = 0;
  // Only regular files count, since folders in the set are not entries.
  for (const auto& e : fs::recursive_directory_iterator(kFixtures / "pages")) {
    if (!e.is_regular_file()) continue;
    ++files;
    contents.insert(bm::testing::read_file(e.path()));
  }
  EXPECT_EQ(t.entry_count, files);
  EXPECT_EQ(t.stream_count, contents.size());
  // Strictly fewer streams than entries proves the fixture holds at least one duplicate, so the
  // sharing above is really exercised.
  EXPECT_LT(t.stream_count, t.entry_count);
}

// Each ".js" file, taken in walk order, is hashed with script_hash, and the table must list the
// same hashes in the same order.
TEST(AssetTable, ScriptHashesListEveryScriptInWalkOrder) {
  const AssetTable& t = fixture_pages();
  std::vector<std::string> expected;
  for (const auto& f : bm::asset_gen::walk(kFixtures / "pages"))
    if (f.path.ends_with(".js")) expected.push_back(bm::asset_gen::script_hash(f.bytes));
  ASSERT_EQ(t.script_hash_count, expected.size());
  // The fixture set holds exactly four scripts; adding or removing one there changes this count.
  ASSERT_EQ(expected.size(), 4u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(t.script_hashes[i], expected[i]);
    // Every listed hash must be exactly 53 characters long.
    EXPECT_EQ(t.script_hashes[i].size(), 53u);
  }
  EXPECT_EQ(t.document_hash_count, 0u);
}

// A copy of the fixture table whose stream for `path` is replaced.
struct PatchedTable {
  // Holds the copied stream array that table points into, so it must outlive every use of table.
  std::vector<AssetStream> streams;
  AssetTable table;
  // Only a pointer to bytes.data() is stored, not a copy, so the caller's string must outlive this
  // object. streams is declared first and so is filled before table is copied from base.
  PatchedTable(const AssetTable& base, std::string_view path, const std::string& bytes)
      : streams(base.streams, base.streams + base.stream_count), table(base) {
    const AssetEntry* e = base.find(path);
    if (!e) throw std::runtime_error("no entry " + std::string(path));
    // The replacement goes in at the entry's stream index. Any other entry sharing that stream
    // sees the new bytes as well.
    streams[e->stream] = AssetStream{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
    // Without this, the copied table would still point at base's streams and the patch would have
    // no effect.
    table.streams = streams.data();
  }
};

// A stream that does not decode is treated as if its entry were missing. "/popup" then falls
// through to the main document with status 200.
TEST(ServeAsset, StreamThatFailsToDecodeCountsAsAbsent) {
  const AssetTable& base = fixture_pages();
  const AssetStream& popup = base.streams[base.find("/popup/index.html")->stream];
  // Keeps only the first half of the popup's stored bytes, which is not a complete stream.
  const std::string truncated(reinterpret_cast<const char*>(popup.data), popup.size / 2);
  PatchedTable broken_popup(base, "/popup/index.html", truncated);
  const Response r = serve_asset(broken_popup.table, url("/popup"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, fixture("pages", "index.html"));  // fell through to the main document

  // Bytes that are not a compressed stream at all, placed where the main document is looked up.
  const std::string garbage = "\xFF\xFF\xFF\xFF not brotli";
  PatchedTable broken_main(base, "/index.html", garbage);
  const Response root = serve_asset(broken_main.table, url("/"));
  // With the main document unreadable, the fallback has nowhere left to go, so the answer is the
  // 500 from the missing-document test.
  EXPECT_EQ(root.status, 500);
  EXPECT_EQ(root.body, "asset not found: index.html");
}

TEST(DecodeStream, AcceptsOnlyOneCompleteStream) {
  std::string big;
  // Appends numbered lines until the text is at least 100000 bytes long, far more than one
  // decoding round.
  for (int i = 0; big.size() < 100000; ++i) big += "line " + std::to_string(i * 7919 % 10007) + " of the page\n";
  const std::string packed = bm::asset_gen::compress(big, 5);
  auto as_stream = [](const std::string& s) {
    return AssetStream{reinterpret_cast<const unsigned char*>(s.data()), s.size()};
  };
  const bm::Result<std::string> back = decode_stream(as_stream(packed));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, big);  // many 4 KiB rounds both ways
  // The recorded length only sizes the answer: a wrong one changes nothing.
  for (std::size_t hint : {big.size(), std::size_t{1}, big.size() - 1, big.size() * 3}) {
    const bm::Result<std::string> sized = decode_stream(as_stream(packed), hint);
    ASSERT_TRUE(sized.ok()) << hint;
    EXPECT_EQ(*sized, big) << hint;
  }
  // A correct size hint does not rescue a stream cut in half.
  EXPECT_FALSE(decode_stream(as_stream(packed.substr(0, packed.size() / 2)), big.size()).ok());

  // Exactly one complete stream is accepted: losing its last byte fails, and one extra trailing
  // byte fails as well.
  EXPECT_FALSE(decode_stream(as_stream(packed.substr(0, packed.size() - 1))).ok());
  EXPECT_FALSE(decode_stream(as_stream(packed + "x")).ok());
  // Zero input bytes fail, while a compressed empty text decodes to "". The two must not be
  // confused.
  EXPECT_FALSE(decode_stream(as_stream("")).ok());
  const std::string empty_file = bm::asset_gen::compress("", 11);
  ASSERT_TRUE(decode_stream(as_stream(empty_file)).ok());
  EXPECT_EQ(*decode_stream(as_stream(empty_file)), "");
}

// Valid escapes decode in any position. An encoded slash becomes a real separator, a decoded byte
// that is not UTF-8 is repaired, and a "%" without two hex digits stays literal.
TEST(ServeSteps, PercentDecoding) {
  EXPECT_EQ(percent_decode("%70opup"), "popup");
  EXPECT_EQ(percent_decode("a%2Fb"), "a/b");
  EXPECT_EQ(percent_decode("caf%C3%A9"), "caf\xC3\xA9");
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode("a%20b"), "a b");
}

TEST(ServeSteps, Utf8ReplacesEachMaximalInvalidPart) {
  // Documents are served repaired by this rule.
  const auto utf8_lossy = [](std::string_view s) { return bm::text::repair_utf8(s, bm::text::Repair::MaximalSubpart); };
  // r is the replacement sequence that stands for each invalid part.
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(utf8_lossy("plain"), "plain");
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
  // A lead byte with one continuation cut short by "A" counts as one maximal subpart, so it gives
  // one r, and the "A" survives.
  EXPECT_EQ(utf8_lossy("\xE2\x82" "A"), r + "A");
  // An overlong two-byte form is two separate invalid bytes, so it gives two r.
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), r + r);
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), r + r + r);  // a surrogate
  EXPECT_EQ(utf8_lossy("\xF4\x90\x80\x80"), r + r + r + r);  // above U+10FFFF
  // A lone lead byte at the end of the text is replaced by a single r.
  EXPECT_EQ(utf8_lossy("x\xE2"), "x" + r);
}

// A leading slash is added, doubled slashes merge, backslashes become slashes, "." segments and a
// trailing slash drop, and ".." stays literal. A drive-letter path gets no leading slash, and the
// empty key becomes "/".
TEST(ServeSteps, KeyNormalisation) {
  EXPECT_EQ(normalize_key("popup"), "/popup");
  EXPECT_EQ(normalize_key("//popup"), "/popup");
  EXPECT_EQ(normalize_key("popup\\index.html"), "/popup/index.html");
  EXPECT_EQ(normalize_key("./a/./b/"), "/a/b");
  EXPECT_EQ(normalize_key("a/../b"), "/a/../b");
  EXPECT_EQ(normalize_key("index.html/index.html"), "/index.html/index.html");
  EXPECT_EQ(normalize_key("C:\\pages\\x"), "C:/pages/x");
  EXPECT_EQ(normalize_key(""), "/");
}

// Leading white space is skipped and tag names are matched without regard to case. A tag must be
// followed by a space or ">", an unfinished comment is not HTML, and a RIFF start counts only when
// WEBP follows.
TEST(ServeSteps, Sniffing) {
  using namespace std::string_literals;
  struct Case {
    std::string body;
    std::string type;
  } cases[] = {
      {"<!DOCTYPE html><html>", "text/html"},
      {"<!doctype HTML >", "text/html"},
      {" \t\r\n\f<html>", "text/html"},
      {"<!-- c -->", "text/html"},
      {"<B>bold</B>", "text/html"},
      {"<br>", "text/html"},
      {"<p>", "text/html"},
      {"<a href=x>", "text/html"},
      {"<html", ""},          // nothing after the tag
      {"<htmlx>", ""},        // not followed by space or ">"
      {"<svg/>", ""},
      {"<!--x", ""},
      {"wOF2\0\1"s, "font/woff2"},
      {"wOFF\0\1"s, "font/woff"},
      {"\x89PNG\r\n\x1a\n....", "image/png"},
      {"GIF89a...", "image/gif"},
      {"RIFF\0\0\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\0\0\0\0WAVEfmt "s, ""},
      {"\0\1\0\0\0\x0c"s, "font/ttf"},
      {"%PDF-1.7", "application/pdf"},
      {"<?xml version=\"1.0\"?>", "text/xml"},
      {"#!/bin/sh\n", "text/x-shellscript"},
      {"console.log(1)", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sniff_type(c.body), c.type) << c.body;
}

// Only the last path segment's extension counts, and case matters: "a.JS" gets text/html. Unknown
// or missing extensions give text/html, yet a bare "js" maps as though it were an extension.
TEST(ServeSteps, TypeByLastPiece) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"a.js", "text/javascript"},   {"a.mjs", "text/javascript"},   {"a.css", "text/css"},
      {"a.less", "text/css"},        {"a.sass", "text/css"},         {"a.styl", "text/css"},
      {"a.csv", "text/csv"},         {"a.ico", "image/vnd.microsoft.icon"},
      {"a.json", "application/json"}, {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},        {"a.bin", "application/octet-stream"},
      {"a.rtf", "application/rtf"},  {"a.svg", "image/svg+xml"},    {"a.txt", "text/plain"},
      {"a.html", "text/html"},       {"a.map", "text/html"},         {"a.JS", "text/html"},
      {"popup", "text/html"},        {"js", "text/javascript"},      {"a.b/c", "text/html"},
  };
  for (const Case& c : cases) EXPECT_EQ(type_by_extension(c.path), c.type) << c.path;
}

// "index.html" maps to the origin's root, and a leading slash on the page name makes no
// difference.
TEST(ServeSteps, WindowPagesBecomeOriginUrls) {
  EXPECT_EQ(page_url("index.html"), "billowmere://localhost/");
  EXPECT_EQ(page_url("popup"), "billowmere://localhost/popup");
  EXPECT_EQ(page_url("/popup"), "billowmere://localhost/popup");
}

// Runs against the table built into the program rather than a fixture. The served body's size must
// equal the size the entry records.
TEST(EmbeddedAssets, ServeTheMainDocument) {
  const AssetTable& t = embedded_assets();
  ASSERT_NE(t.find("/index.html"), nullptr);
  const Response r = serve_asset(url("/"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(*r.header("Content-Type"), "text/html");
  EXPECT_EQ(r.body.size(), t.find("/index.html")->size);
  EXPECT_EQ(serve_asset(url("/popup")).body.size(), t.find("/popup/index.html")->size);
}

// The "/404", "/_not-found" and "/_not-found/" routes must all answer with the same not-found
// body.
TEST(EmbeddedAssets, NotFoundRouteServesTheNotFoundDocument) {
  const std::string not_found = serve_asset(url("/404")).body;
  ASSERT_NE(not_found.find("This page could not be found."), std::string::npos);
  EXPECT_NE(embedded_assets().find("/_not-found/index.html"), nullptr);
  EXPECT_EQ(serve_asset(url("/_not-found")).body, not_found);
  EXPECT_EQ(serve_asset(url("/_not-found/")).body, not_found);
}

// The CLI prints the status, one "Name: value" line per header, a blank line, then the body, and
// exits 0. Run with no URL, it exits 2 with a usage line.
TEST(AssetCli, PrintsStatusHeadersAndBody) {
  bm::testing::TempFolders folders;
  const bm::testing::CliResult r = bm::testing::run_cli({"asset", url("/popup/?x=1")});
  EXPECT_EQ(r.status, 0) << r.err;
  const Response expected = serve_asset(url("/popup/?x=1"));
  EXPECT_EQ(r.out, "200\nContent-Type: text/html\nAccess-Control-Allow-Origin: billowmere://localhost\n\n" +
                       expected.body);

  const bm::testing::CliResult usage = bm::testing::run_cli({"asset"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage: asset URL"), std::string::npos);
}

}  // namespace
