/*
 * Turns a request URL below the application's origin into a response. The query, fragment and
 * origin are cut away, the path is percent-decoded, and up to four candidate keys are tried in the
 * asset table. The first candidate that is present and decodes is sent, labelled with a type from
 * its first bytes or else from the path's extension. Only when none of the four is found or
 * decodes does a 500 answer go out.
 */
#include "assets/serve.h"

#include <array>
#include <cctype>

#include "text/utf8.h"

namespace bm::assets {

// This is a linear scan that compares names exactly, case included, and returns the first match.
const std::string* Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return &v;
  return nullptr;
}

namespace {

// Any character that is not a hex digit gives -1, so the caller keeps the '%' as it is.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hex digits after it stays a literal byte, as in "%zz" or a "%4" at the
    // end.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For example, "%2F" gives 2*16+15 = 47, which is '/'. Decoding happens before
        // normalize_key splits, so an escaped slash also separates segments.
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += s[i];
  }
  // Escapes can produce any byte, so the result is repaired only after all of them are decoded.
  return text::repair_utf8(bytes, text::Repair::MaximalSubpart);
}

std::string normalize_key(std::string_view candidate) {
  std::string prefix;
  // A drive prefix such as "C:" is kept out of the splitting, so "C:\a" becomes "C:/a".
  if (candidate.size() >= 2 && std::isalpha(static_cast<unsigned char>(candidate[0])) && candidate[1] == ':') {
    prefix.assign(candidate.substr(0, 2));
    candidate.remove_prefix(2);
  }
  std::string key = prefix;
  std::size_t start = 0;
  // Using "<=" lets the segment after the last separator be read. For example, "a//./b" gives the
  // segments "a", "", "." and "b", and the key "/a/b".
  while (start <= candidate.size()) {
    std::size_t end = candidate.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = candidate.size();
    const std::string_view seg = candidate.substr(start, end - start);
    if (!seg.empty() && seg != ".") {
      key += '/';
      key += seg;
    }
    start = end + 1;
  }
  // A candidate with no segment left keys as "/" (or "C:/").
  if (key.size() == prefix.size()) key += '/';
  return key;
}

namespace {

// The prefix must already be upper case: only s is converted.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != static_cast<unsigned char>(prefix[i])) return false;
  return true;
}

bool html_start(std::string_view body) {
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",  "<DIV", "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",   "<BODY",   "<BR",  "<P",   "<!--"};
  // Leading HTML whitespace is skipped before the tags are matched.
  std::size_t i = 0;
  while (i < body.size() &&
         (body[i] == '\t' || body[i] == '\n' || body[i] == '\f' || body[i] == '\r' || body[i] == ' '))
    ++i;
  const std::string_view rest = body.substr(i);
  for (std::string_view tag : kTags) {
    // A space or '>' must follow the tag, so "<Bold" is not taken as "<B".
    if (starts_with_ci(rest, tag) && rest.size() > tag.size() &&
        (rest[tag.size()] == ' ' || rest[tag.size()] == '>'))
      return true;
  }
  return false;
}

struct Signature {
  std::size_t offset;
  std::string_view bytes;
  std::string_view type;
};

// Binary formats and typed text that a page build may carry.
constexpr Signature kSignatures[] = {
    {0, "wOF2", "font/woff2"},
    {0, "wOFF", "font/woff"},
    {0, std::string_view("\x00\x01\x00\x00\x00", 5), "font/ttf"},
    {0, "OTTO", "font/otf"},
    {0, "\x89PNG\r\n\x1a\n", "image/png"},
    {0, "GIF87a", "image/gif"},
    {0, "GIF89a", "image/gif"},
    {0, "\xFF\xD8\xFF", "image/jpeg"},
    {8, "WEBP", "image/webp"},  // after "RIFF" and the size, checked below
    {0, "%PDF-", "application/pdf"},
    {0, "PK\x03\x04", "application/zip"},
    {0, "\x1F\x8B\x08", "application/gzip"},
    {0, "\x1A\x45\xDF\xA3", "video/webm"},
    {4, "ftyp", "video/mp4"},
    {0, "OggS", "audio/ogg"},
    {0, "ID3", "audio/mpeg"},
    {0, std::string_view("\0asm", 4), "application/wasm"},
    {0, "<?xml", "text/xml"},
    {0, "#!/", "text/x-shellscript"},
};

}  // namespace

// An HTML start is checked first; after it, the first signature that matches wins.
std::string_view sniff_type(std::string_view body) {
  if (html_start(body)) return "text/html";
  for (const Signature& s : kSignatures) {
    const std::string_view sig = s.bytes;
    // A body too short to hold the signature at its offset skips that entry.
    if (body.size() < s.offset + sig.size()) continue;
    if (body.substr(s.offset, sig.size()) != sig) continue;
    // "WEBP" at offset 8 counts only inside a "RIFF" container.
    if (s.type == "image/webp" && body.substr(0, 4) != "RIFF") continue;
    return s.type;
  }
  return {};
}

// A path without a dot is taken whole as its extension. Anything not listed, "popup" for example,
// is served as HTML.
std::string_view type_by_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
  if (ext == "csv") return "text/csv";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "json") return "application/json";
  if (ext == "jsonld") return "application/ld+json";
  if (ext == "mp4") return "video/mp4";
  if (ext == "bin") return "application/octet-stream";
  if (ext == "rtf") return "application/rtf";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain";
  return "text/html";
}

namespace {

// Content-Type goes in first, as Response promises.
Response answer(int status, std::string_view type, std::string body) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::string(type));
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(kOrigin));
  r.body = std::move(body);
  return r;
}

}  // namespace

Response serve_asset(const AssetTable& table, std::string_view url) {
  // 1. Query and fragment never take part.
  url = url.substr(0, url.find_first_of("?#"));
  // 2. What follows the origin; a URL elsewhere is the empty path.
  std::string_view raw;
  // The origin must be followed by the end or by '/'. Any other URL keeps raw empty and so
  // receives the main document.
  if (url.starts_with(kOrigin) && (url.size() == kOrigin.size() || url[kOrigin.size()] == '/'))
    raw = url.substr(kOrigin.size());
  // 3. One trailing "/".
  if (raw.ends_with('/')) raw.remove_suffix(1);
  // 4. Percent-escapes.
  std::string path = percent_decode(raw);
  // 5. The root is the main document.
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  // 6. The first candidate that is present and decodes.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  // For example, "docs" tries "docs", then "docs.html", then "docs/index.html", and finally
  // "index.html".
  for (const std::string& candidate : candidates) {
    const std::string key = normalize_key(candidate);
    const AssetEntry* entry = table.find(key);
    // An entry whose stream index lies beyond the table counts as missing.
    if (!entry || entry->stream >= table.stream_count) continue;
    Result<std::string> bytes = decode_stream(table.streams[entry->stream], entry->size);
    if (!bytes) continue;  // a broken stream counts as missing: the next candidate
    // 8. Documents go out as valid UTF-8.
    if (key.ends_with(".html")) *bytes = text::repair_utf8(*bytes, text::Repair::MaximalSubpart);
    // 10. A recognised start first, except below ".svg"; then the requested path.
    std::string_view type;
    // An SVG beginning "<?xml" would sniff as text/xml; skipping the sniff lets the extension give
    // image/svg+xml.
    if (!path.ends_with(".svg")) {
      type = sniff_type(*bytes);
      if (type == "text/plain") type = {};
    }
    if (type.empty()) type = type_by_extension(path);
    return answer(200, type, std::move(bytes).value());
  }
  // 7. Only a missing main document gets here.
  return answer(500, "text/plain", "asset not found: " + path);
}

Response serve_asset(std::string_view url) { return serve_asset(embedded_assets(), url); }

// Leading slashes are stripped before joining, so "/" yields the origin followed by "/", which is
// the root.
std::string page_url(std::string_view page) {
  if (page == "index.html") return std::string(kOrigin) + "/";
  while (page.starts_with('/')) page.remove_prefix(1);
  return std::string(kOrigin) + "/" + std::string(page);
}

}  // namespace bm::assets
