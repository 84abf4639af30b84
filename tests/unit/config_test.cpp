// The application context: identity, the main window, build and packaging
// settings, the version parse and the default window icon.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/app_context.h"
#include "icon_art.h"
#include "support/fixture_assets.h"
#include "support/test_support.h"

namespace {

using namespace bm::config;
namespace fs = std::filesystem;

TEST(AppContext, IdentityAndPackage) {
  // Each test builds its own context from the fixture table, so no test relies on state left by
  // another.
  const AppContext ctx = build_app_context(bm::assets::fixture_pages());
  EXPECT_EQ(ctx.product_name, "Billowmere");
  EXPECT_EQ(ctx.version, "0.1.0");
  EXPECT_EQ(ctx.identifier, "com.billowmere.app");
  EXPECT_FALSE(ctx.schema.has_value());
  EXPECT_FALSE(ctx.main_binary_name.has_value());
  EXPECT_EQ(ctx.package.name, "Billowmere");
  // The package version is the parsed form of "0.1.0": major 0, minor 1, patch 0, with empty
  // pre-release and build parts in that order.
  EXPECT_EQ(ctx.package.version, (SemanticVersion{0, 1, 0, "", ""}));
  EXPECT_EQ(ctx.package.authors, "Billowmere");
  EXPECT_EQ(ctx.package.description, "Billowmere \u2013 High-performance billable time CRM");
  // size() counts bytes, not characters: 11 for "Billowmere ", 3 for the en dash in UTF-8 and 35
  // for the rest make 49.
  EXPECT_EQ(ctx.package.description.size(), 49u);
  EXPECT_EQ(ctx.package.package_name, "billowmere");
}

TEST(AppContext, MainWindow) {
  const AppContext ctx = build_app_context(bm::assets::fixture_pages());
  // Exactly one window is declared, and window() returns nullptr for a label it does not hold.
  ASSERT_EQ(ctx.windows.size(), 1u);
  const WindowConfig* w = ctx.window("main");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ctx.window("email-popup"), nullptr);  // start-up creates that one
  EXPECT_EQ(w->label, "main");
  EXPECT_TRUE(w->create);
  EXPECT_EQ(w->page, "index.html");
  EXPECT_TRUE(w->center);
  EXPECT_FALSE(w->x.has_value());
  EXPECT_FALSE(w->y.has_value());
  EXPECT_EQ(w->width, 1280);
  EXPECT_EQ(w->height, 800);
  EXPECT_EQ(w->min_width, 900);
  EXPECT_EQ(w->min_height, 600);
  EXPECT_FALSE(w->max_width.has_value());
  EXPECT_FALSE(w->max_height.has_value());
  EXPECT_EQ(w->title, "Billowmere");
  EXPECT_TRUE(w->resizable && w->maximizable && w->minimizable && w->closable);
  EXPECT_TRUE(w->decorations && w->visible && w->focus && w->focusable && w->shadow && w->drag_drop_enabled);
  EXPECT_FALSE(w->fullscreen || w->maximized || w->transparent || w->always_on_top || w->always_on_bottom);
  EXPECT_FALSE(w->skip_taskbar || w->visible_on_all_workspaces || w->content_protected);
  EXPECT_FALSE(w->incognito);  // local storage must survive restarts
  EXPECT_FALSE(w->zoom_hotkeys_enabled || w->browser_extensions_enabled || w->use_https_scheme);
  EXPECT_FALSE(w->javascript_disabled);
  EXPECT_FALSE(w->devtools.has_value());
  EXPECT_FALSE(w->user_agent.has_value() || w->parent.has_value() || w->proxy_url.has_value());
  EXPECT_FALSE(w->theme.has_value() || w->background_color.has_value());
  EXPECT_EQ(w->title_bar_style, TitleBarStyle::Visible);
}

TEST(AppContext, BuildAndPackagingSettings) {
  const AppContext ctx = build_app_context(bm::assets::fixture_pages());
  EXPECT_EQ(ctx.build.dev_url, "http://localhost:3000/");
  EXPECT_EQ(ctx.build.frontend_dist, "../out");
  EXPECT_FALSE(ctx.build.before_dev_command.has_value());
  EXPECT_FALSE(ctx.build.before_build_command.has_value());
  // Vector equality compares element by element, so the order of the icon paths is part of the
  // expectation.
  EXPECT_EQ(ctx.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                          "icons/128x128@2x.png", "icons/icon.icns",
                                                          "icons/icon.ico"}));
}

TEST(AppContext, CarriesTheTableItWasGiven) {
  const AppContext ctx = build_app_context(bm::assets::fixture_pages());
  // The context keeps the table it was built from: its slots and its lookup result for a known
  // page must equal those of a fresh fixture table.
  EXPECT_EQ(ctx.assets.slots, bm::assets::fixture_pages().slots);
  EXPECT_EQ(ctx.assets.find("/index.html"), bm::assets::fixture_pages().find("/index.html"));
  // Nothing comes from the environment: two builds agree.
  const AppContext again = build_app_context(bm::assets::fixture_pages());
  // Only the permission count and the icon bytes are compared between the two builds.
  EXPECT_EQ(again.window_permissions.allowed.size(), ctx.window_permissions.allowed.size());
  EXPECT_EQ(again.default_window_icon->rgba, ctx.default_window_icon->rgba);
}

TEST(DefaultWindowIcon, Is32By32OpaqueClockArtwork) {
  const AppContext ctx = build_app_context(bm::assets::fixture_pages());
  ASSERT_TRUE(ctx.default_window_icon.has_value());
  const Icon& icon = *ctx.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 4096 bytes is 32 × 32 pixels at four RGBA bytes each.
  EXPECT_EQ(icon.size(), 4096u);
  // Starting at index 3 and stepping by 4 visits the alpha byte of each pixel, and every one must
  // be 255.
  for (std::size_t i = 3; i < icon.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255) << i;
  // The generated data is the artwork drawn at 32 pixels.
  const std::vector<uint8_t> art = bm::icon_art::render(32);
  // std::equal walks the rendered art's length over the icon's bytes, so the art must not be
  // longer than the icon's 4096 bytes.
  EXPECT_TRUE(std::equal(art.begin(), art.end(), icon.rgba));

  // Pixels are stored row by row, so pixel (x, y) starts at byte (y * 32 + x) * 4; for px(16, 3)
  // that is byte 448.
  auto px = [&](int x, int y) { return icon.rgba + (y * 32 + x) * 4; };
  const uint8_t* corner = px(0, 0);  // dark navy
  // The corner needs only low red and green and more blue than red; the checks use bounds rather
  // than exact bytes.
  EXPECT_LT(corner[0], 0x30);
  EXPECT_LT(corner[1], 0x30);
  EXPECT_GT(corner[2], corner[0]);
  const uint8_t* ring = px(16, 3);  // teal: green and blue high, red low
  EXPECT_GT(ring[1], 0xA0);
  EXPECT_GT(ring[2], 0x90);
  EXPECT_LT(ring[0], 0x80);
}

std::string slurp(const fs::path& p) { return bm::testing::read_file(p); }

// Reads four bytes starting at at as a big-endian unsigned value. Each char goes through uint8_t
// first so bytes above 0x7F do not sign-extend into the high bits. The caller must ensure at + 3
// is inside s.
uint32_t be32(const std::string& s, std::size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) | (uint32_t(uint8_t(s[at + 2])) << 8) |
         uint32_t(uint8_t(s[at + 3]));
}

TEST(DesktopFiles, HicolorIconsAtBuildTime) {
  const fs::path share = fs::path(BM_GENERATED_DIR) / "share";
  // One PNG per listed size must exist in the build's generated tree under
  // share/icons/hicolor/<size>x<size>/apps.
  for (unsigned size : {16u, 24u, 32u, 48u, 64u, 128u, 256u}) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    const std::string png = slurp(share / "icons/hicolor" / dir / "apps/billowmere.png");
    // 33 bytes is the 8-byte signature plus a whole IHDR chunk (4 length, 4 type, 13 data, 4 CRC).
    // Requiring more guards the reads up to offset 25 below.
    ASSERT_GT(png.size(), 33u) << dir;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // In the IHDR data, width sits at offset 16 and height at 20, both big-endian; each must equal
    // the directory's size.
    EXPECT_EQ(be32(png, 16), size);
    EXPECT_EQ(be32(png, 20), size);
    EXPECT_EQ(png[24], 8);  // bits a channel
    EXPECT_EQ(png[25], 6);  // RGBA
  }
  // The desktop entry is written at install time, when the program's path is
  // known (DesktopEntry in asset_gen_test; the installed tree end to end).
}

TEST(SemanticVersion, Parses) {
  EXPECT_EQ(parse_semantic_version("0.1.0"), (SemanticVersion{0, 1, 0, "", ""}));
  EXPECT_EQ(parse_semantic_version("1.22.333-alpha.1+build.5-x"), (SemanticVersion{1, 22, 333, "alpha.1", "build.5-x"}));
  EXPECT_EQ(parse_semantic_version("2.0.0+001"), (SemanticVersion{2, 0, 0, "", "001"}));  // build keeps leading zeros
  // 18446744073709551615 is the largest 64-bit unsigned value, so the major field holds it
  // exactly; one more is rejected below.
  EXPECT_EQ(parse_semantic_version("18446744073709551615.0.0")->major, 18446744073709551615ULL);
}

TEST(SemanticVersion, RejectsMalformedText) {
  // The rejected cases cover too few or too many numeric parts and leading zeros in a numeric part
  // or a numeric pre-release identifier. They also cover empty identifiers, an empty build, an
  // underscore, surrounding space, overflow past 64 bits and a sign.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "a.b.c", "1.2.3-", "1.2.3-01",
                          "1.2.3-a..b", "1.2.3+", "1.2.3+a_b", " 1.2.3", "1.2.3 ", "18446744073709551616.0.0", "-1.2.3"}) {
    bm::Result<SemanticVersion> parsed = parse_semantic_version(bad);
    EXPECT_FALSE(parsed.ok()) << bad;
    // A failure must carry a non-empty message, not just a false ok().
    EXPECT_FALSE(parsed.error().empty()) << bad;
  }
}

}  // namespace
