// Answers a web view's request below the application's origin from the
// asset table. Pure: no state between requests, no lock.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_table.h"

namespace bm::assets {

// The application's own origin: a custom scheme (the web view will not take
// over http), its one host. The pages are served, the bridge answers and the
// views navigate only below it.
inline constexpr std::string_view kScheme = "billowmere";
inline constexpr std::string_view kOrigin = "billowmere://localhost";
static_assert(kOrigin.starts_with(kScheme) && kOrigin.substr(kScheme.size()).starts_with("://"));

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // "Content-Type" first
  std::string body;

  // The value of a header, or nullptr.
  const std::string* header(std::string_view name) const;
};

Response serve_asset(const AssetTable& table, std::string_view url);
// The same against embedded_assets().
Response serve_asset(std::string_view url);

// The URL a window's page opens: "index.html" is the origin's root, anything
// else is joined to the origin ("popup" and "/popup" -> ".../popup", "/" the root).
std::string page_url(std::string_view page);

// ---- the steps, exposed for tests and the generator ----

// Percent-decoding; byte sequences that are not UTF-8 become U+FFFD (each
// maximal ill-formed part, as text::Repair::MaximalSubpart).
std::string percent_decode(std::string_view s);
// A candidate as a map key: split on "/" and "\", drop empty and "."
// segments, keep "..", join behind one "/".
std::string normalize_key(std::string_view candidate);
// The type a body's first bytes show, or "" when none is recognised.
std::string_view sniff_type(std::string_view body);
// The type of a path by its last piece after a ".".
std::string_view type_by_extension(std::string_view path);

}  // namespace bm::assets
