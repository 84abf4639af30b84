/*
 * Builds the fixed application context: the product identity, one main window, build and bundle
 * paths, package details with a parsed version, and the window permissions. parse_semantic_version
 * splits at the first '+' for build metadata, then at the first '-' of the rest for the
 * pre-release part. It then requires exactly three dot-separated numbers. A failure to parse is
 * thrown as a runtime_error, even though the version text is fixed.
 */
#include "config/app_context.h"

#include <charconv>
#include <stdexcept>

namespace bm::config {

namespace {

bool is_ident_char(char c) {
  // Only ASCII digits, letters and the hyphen are allowed.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

Result<uint64_t> parse_number(std::string_view s, const char* what) {
  if (s.empty()) return Error{std::string("empty ") + what + " version number"};
  if (!all_digits(s)) return Error{std::string("unexpected character in ") + what + " version number"};
  // "01" is refused, while "0" is accepted.
  if (s.size() > 1 && s[0] == '0') return Error{std::string("invalid leading zero in ") + what + " version number"};
  uint64_t out = 0;
  // all_digits has already passed, so from_chars can fail here only when the value is too large
  // for uint64.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || p != s.data() + s.size())
    return Error{std::string("value of ") + what + " version number exceeds u64::MAX"};
  return out;
}

// Dot-separated identifiers; numeric ones without leading zeros when `numeric_rule`.
Status check_identifiers(std::string_view s, bool numeric_rule, const char* what) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    // "rc.1" yields "rc" and then "1". A leading, doubled or trailing dot yields an empty segment,
    // which is refused.
    const std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return Error{std::string("empty identifier segment in ") + what};
    for (char c : id)
      if (!is_ident_char(c)) return Error{std::string("unexpected character in ") + what};
    // Applies only to wholly numeric identifiers, so "0a" passes. Build metadata is checked with
    // numeric_rule false, so "001" passes there.
    if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0')
      return Error{std::string("invalid leading zero in ") + what};
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::string_view core = text;
  // '+' is found first, so a hyphen inside build metadata is not taken for a pre-release:
  // "1.0.0+a-b" has build "a-b" and no pre-release.
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build.assign(core.substr(plus + 1));
    core = core.substr(0, plus);
    BM_TRY(check_identifiers(v.build, false, "build metadata"));
  }
  // Splits at the first hyphen only, so "1.0.0-rc-1" has the pre-release "rc-1".
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release.assign(core.substr(dash + 1));
    core = core.substr(0, dash);
    BM_TRY(check_identifiers(v.pre_release, true, "pre-release identifier"));
  }
  const std::size_t d1 = core.find('.');
  const std::size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d1 == std::string_view::npos || d2 == std::string_view::npos || core.find('.', d2 + 1) != std::string_view::npos)
    return Error{"expected MAJOR.MINOR.PATCH"};
  // An empty part fails with the part's name, as in "1..3", which gives "empty minor version
  // number".
  BM_TRY_ASSIGN(v.major, parse_number(core.substr(0, d1), "major"));
  BM_TRY_ASSIGN(v.minor, parse_number(core.substr(d1 + 1, d2 - d1 - 1), "minor"));
  BM_TRY_ASSIGN(v.patch, parse_number(core.substr(d2 + 1), "patch"));
  return v;
}

// Returns the first window with a matching label, or nullptr.
const WindowConfig* AppContext::window(std::string_view label) const {
  for (const WindowConfig& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

AppContext build_app_context(const assets::AssetTable& assets) {
  AppContext ctx;

  ctx.product_name = "Billowmere";
  ctx.version = "0.1.0";
  ctx.identifier = "com.billowmere.app";

  WindowConfig main;
  main.label = std::string(kMainWindowLabel);
  main.page = "index.html";
  main.center = true;
  main.width = 1280;
  main.height = 800;
  main.min_width = 900;
  main.min_height = 600;
  main.title = "Billowmere";
  ctx.windows.push_back(std::move(main));

  ctx.build.dev_url = "http://localhost:3000/";
  ctx.build.frontend_dist = "../out";
  ctx.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};

  // ctx.version is the text set above and is parsed into the package version.
  Result<SemanticVersion> version = parse_semantic_version(ctx.version);
  // A fixed text that cannot fail: were it to, the context thread's fatal error reports it.
  if (!version) throw std::runtime_error("invalid version " + ctx.version + ": " + version.error());
  ctx.package.name = ctx.product_name;
  ctx.package.version = *version;
  ctx.package.authors = "Billowmere";
  ctx.package.description = "Billowmere \xE2\x80\x93 High-performance billable time CRM";
  ctx.package.package_name = "billowmere";

  // Window permissions come from the permission catalogues resolved against the app's capability.
  ctx.window_permissions = resolve_permissions(permission_catalogues(), app_capability());

  ctx.default_window_icon = Icon{32, 32, kDefaultWindowIconRgba};
  ctx.assets = assets;
  return ctx;
}

}  // namespace bm::config
