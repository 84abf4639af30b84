// The application's configuration: identity, the main window, build and
// packaging settings, the default window icon and the window permissions,
// with the asset table attached. Every value is fixed when the program is
// built; building it reads no file, variable or setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.h"
#include "desktop.h"
#include "status.h"

namespace bm::config {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre_release;  // after "-", "" when none
  std::string build;        // after "+", "" when none
  bool operator==(const SemanticVersion&) const = default;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; fails with what is malformed.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

enum class TitleBarStyle { Visible, Transparent, Overlay };

// Every field of one window definition; sizes in logical pixels.
struct WindowConfig {
  std::string label = std::string(kMainWindowLabel);
  bool create = true;
  std::string page = "index.html";  // application path; exactly "index.html" is the origin's root
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  bool prevent_overflow = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<std::string> theme;  // none: follows the system
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  bool incognito = false;  // off, so local storage survives restarts
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;  // not set: the build's default
  std::optional<std::string> background_color;
  std::optional<bool> background_throttling;
  bool javascript_disabled = false;
  std::optional<std::string> data_directory;
};

struct BuildConfig {
  std::string dev_url;        // the pages' development server
  std::string frontend_dist;  // the static export, relative to the host project
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
};

struct BundleConfig {
  std::vector<std::string> icons;  // in order
};

// 32 x 32 RGBA, 8 bits a channel, rows top to bottom.
struct Icon {
  uint32_t width = 0;
  uint32_t height = 0;
  const unsigned char* rgba = nullptr;  // width * height * 4 bytes, static storage
  std::size_t size() const { return std::size_t{width} * height * 4; }
};

// The generated artwork (tools/asset_gen/icon_gen).
extern const unsigned char kDefaultWindowIconRgba[32 * 32 * 4];

// ---- window permissions ----

enum class ExecutionContext { Local, Remote };

// A window-label pattern: "*" any run, "?" one character, the rest literal.
class LabelPattern {
 public:
  explicit LabelPattern(std::string pattern) : pattern_(std::move(pattern)) {}
  bool matches(std::string_view label) const;
  const std::string& text() const { return pattern_; }

 private:
  std::string pattern_;
};

struct Grant {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
};

struct WindowPermissions {
  // Full name ("plugin:window|title") to its grants, ordered by name.
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  std::map<std::string, std::vector<Grant>, std::less<>> denied;  // empty

  // True when a grant admits `command` for a page of that context in the window `label`.
  bool allows(std::string_view command, std::string_view label, ExecutionContext context) const;
};

// "Command X not allowed by ACL"
std::string not_allowed_by_acl(std::string_view name);

// One plug-in's catalogue: its commands and the default set.
struct PermissionCatalogue {
  std::string key;                        // "core:window"
  std::vector<std::string> commands;      // every command of the plug-in
  std::vector<std::string> default_set;   // permission identifiers, in order
  // "allow-x-y" / "deny-x-y" for each command, in command order.
  std::vector<std::string> permissions() const;
};

// The twelve catalogues, in a fixed order.
const std::vector<PermissionCatalogue>& permission_catalogues();

// The application's one capability.
struct Capability {
  std::vector<std::string> windows;
  ExecutionContext context = ExecutionContext::Local;
  std::vector<std::string> permissions;  // "core:default", "core:window:allow-start-dragging", ...
};
const Capability& app_capability();

// Resolves the capability against the catalogues.
WindowPermissions resolve_permissions(const std::vector<PermissionCatalogue>& catalogues,
                                      const Capability& capability);

// ---- the whole configuration ----

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> schema;
  std::optional<std::string> main_binary_name;
  PackageInfo package;
  std::vector<WindowConfig> windows;  // the one "main"
  BuildConfig build;
  BundleConfig bundle;
  WindowPermissions window_permissions;
  std::optional<Icon> default_window_icon;
  assets::AssetTable assets;

  // The configured window of that label, or nullptr.
  const WindowConfig* window(std::string_view label) const;
};

// Assembles the configuration around the table run hands over. Throws
// std::runtime_error only if a fixed value fails to parse (it cannot).
AppContext build_app_context(const assets::AssetTable& assets);

}  // namespace bm::config
