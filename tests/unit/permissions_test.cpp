// The window permissions: catalogues, the resolved access table and the check.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "support/fixture_assets.h"

namespace {

using namespace bm::config;

// Checks the plug-in permission catalogues, the access table resolved from the fixture pages' app
// context, the allows check, the refusal message and wildcard matching of window labels. table()
// builds the app context once, in a function-local static, so every call after the first returns
// the same resolved WindowPermissions instead of rebuilding it. Tests that need a different grant
// call resolve_permissions directly with their own Capability. Counts are cross-checked against
// explicit name lists, so the catalogues and the grant are pinned both in size and in content.
const WindowPermissions& table() {
  static const AppContext ctx = build_app_context(bm::assets::fixture_pages());
  return ctx.window_permissions;
}

TEST(Catalogues, TwelvePlugInsWithTheirCommandsAndPermissions) {
  // Maps each catalogue key to a pair of command count and default-set size.
  const std::map<std::string, std::pair<std::size_t, std::size_t>> expected = {
      {"core", {0, 9}},         {"core:app", {14, 7}},       {"core:event", {4, 4}},
      {"core:image", {5, 5}},   {"core:menu", {22, 22}},     {"core:path", {8, 8}},
      {"core:resources", {1, 1}}, {"core:tray", {11, 11}},   {"core:webview", {18, 4}},
      {"core:window", {76, 26}}, {"notification", {16, 16}}, {"shell", {5, 1}},
  };
  const auto& cats = permission_catalogues();
  // ASSERT rather than EXPECT, so a wrong catalogue count stops the test before the per-key
  // checks.
  ASSERT_EQ(cats.size(), 12u);
  std::size_t commands = 0, permissions = 0;
  for (const PermissionCatalogue& c : cats) {
    auto it = expected.find(c.key);
    // An unknown key must end the test here, because the next lines dereference the iterator.
    ASSERT_NE(it, expected.end()) << c.key;
    EXPECT_EQ(c.commands.size(), it->second.first) << c.key;
    EXPECT_EQ(c.default_set.size(), it->second.second) << c.key;
    // Commands within a catalogue are unique: turning them into a set must not shrink them.
    EXPECT_EQ(std::set<std::string>(c.commands.begin(), c.commands.end()).size(), c.commands.size()) << c.key;
    const std::vector<std::string> perms = c.permissions();
    // Each command yields exactly two permissions, an allow- and a deny- form, so core:window's 76
    // commands give 152.
    EXPECT_EQ(perms.size(), 2 * c.commands.size());
    // Every member of a plug-in's default set is one of its allow- permissions.
    if (c.key != "core") {
      // core is skipped because it has no commands and so no permissions of its own, yet its
      // default set has nine members.
      for (const std::string& m : c.default_set) {
        EXPECT_TRUE(m.starts_with("allow-")) << m;
        EXPECT_NE(std::find(perms.begin(), perms.end(), m), perms.end()) << c.key << " " << m;
      }
    }
    commands += c.commands.size();
    permissions += perms.size();
  }
  // The expected command counts sum to 180 (14+4+5+22+8+1+11+18+76+16+5), and twice that is 360
  // permissions.
  EXPECT_EQ(commands, 180u);
  EXPECT_EQ(permissions, 360u);
  const auto& window = *std::find_if(cats.begin(), cats.end(), [](auto& c) { return c.key == "core:window"; });
  const auto perms = window.permissions();
  // Underscores in command names become hyphens in permission names: internal_toggle_maximize
  // gives allow-internal-toggle-maximize.
  EXPECT_NE(std::find(perms.begin(), perms.end(), "allow-internal-toggle-maximize"), perms.end());
  EXPECT_NE(std::find(perms.begin(), perms.end(), "deny-set-title"), perms.end());
}

TEST(ResolvedTable, The106AllowedCommands) {
  const WindowPermissions& p = table();
  // The fixture grant resolves to 106 allowed commands and no explicit denials.
  EXPECT_EQ(p.allowed.size(), 106u);
  EXPECT_TRUE(p.denied.empty());
  std::map<std::string, int> by_plugin;
  for (const auto& [name, grants] : p.allowed) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    // "plugin:" is seven characters, so for "plugin:app|name" find('|') is 10 and substr(7, 3)
    // yields "app".
    by_plugin[name.substr(7, name.find('|') - 7)]++;
    // Every allowed command carries a single grant: Local context, the windows email-popup then
    // main in that order, and no webview labels.
    ASSERT_EQ(grants.size(), 1u) << name;
    const Grant& g = grants[0];
    EXPECT_EQ(g.context, ExecutionContext::Local);
    ASSERT_EQ(g.windows.size(), 2u);
    EXPECT_EQ(g.windows[0].text(), "email-popup");
    EXPECT_EQ(g.windows[1].text(), "main");
    EXPECT_TRUE(g.webviews.empty());
  }
  // The counts sum to 106; window's 27 is one more than its 26-member default set, while the other
  // plug-ins match their default sets, except core, which has no commands.
  EXPECT_EQ(by_plugin, (std::map<std::string, int>{{"app", 7},   {"event", 4},     {"image", 5}, {"menu", 22},
                                                   {"notification", 16}, {"path", 8}, {"resources", 1},
                                                   {"shell", 1}, {"tray", 11},       {"webview", 4}, {"window", 27}}));
  // Spot checks of commands that must be allowed, from several plug-ins.
  for (const char* name : {"plugin:app|shell_version", "plugin:app|bundle_type", "plugin:event|emit_to",
                           "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
                           "plugin:shell|open", "plugin:path|resolve_directory", "plugin:tray|set_title"})
    EXPECT_TRUE(p.allowed.count(name)) << name;
  // Spot checks of commands that must stay refused, including mutating window calls and shell
  // process commands.
  for (const char* name : {"plugin:window|set_title", "plugin:window|close", "plugin:shell|execute",
                           "plugin:shell|spawn", "plugin:app|app_hide", "plugin:webview|create_webview"})
    EXPECT_FALSE(p.allowed.count(name)) << name;
}

// The allowed set name by name, so a misspelt command in a catalogue (which
// would still give the right counts) is caught.
TEST(ResolvedTable, AllowsExactlyTheseCommands) {
  const std::map<std::string, std::vector<std::string>> expected = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                        "register_action_types", "register_listener", "remove_active", "request_permission",
                        "show"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
                  "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                  "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                  "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                  "primary_monitor", "scale_factor", "start_dragging", "theme", "title"}},
  };
  std::vector<std::string> names;
  for (const auto& [plugin, commands] : expected)
    for (const std::string& c : commands) names.push_back("plugin:" + plugin + "|" + c);
  // Sorting puts the expected names into the same order as the map's keys, so the two vectors
  // compare element by element.
  std::sort(names.begin(), names.end());
  // Guards the literal lists above, so that an entry added or dropped there cannot slip past the
  // comparison.
  ASSERT_EQ(names.size(), 106u);
  std::vector<std::string> actual;
  for (const auto& [name, grants] : table().allowed) actual.push_back(name);
  EXPECT_EQ(actual, names);  // the map is ordered by name
}

// Commands that the plug-ins have but the grant leaves out.
TEST(ResolvedTable, NeverGrantsTheRestOfEachCatalogue) {
  const std::map<std::string, std::vector<std::string>> never = {
      {"core:app", {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
                    "set_app_theme", "set_dock_visibility"}},
      {"core:webview", {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
                        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
                        "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
                        "webview_hide", "webview_show"}},
      {"core:window", {"center", "close", "create", "destroy", "hide", "maximize", "minimize",
                       "request_user_attention", "set_always_on_bottom", "set_always_on_top", "set_background_color",
                       "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
                       "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
                       "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
                       "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable",
                       "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
                       "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
                       "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
                       "set_visible_on_all_workspaces", "show", "start_resize_dragging", "toggle_maximize",
                       "unmaximize", "unminimize"}},
      {"shell", {"execute", "kill", "spawn", "stdin_write"}},
  };
  // Every command of every catalogue is either allowed or one of these.
  std::size_t never_count = 0;
  for (const PermissionCatalogue& cat : permission_catalogues()) {
    // Catalogue keys such as "core:window" lose their "core:" prefix to give "window", while
    // "shell" and "notification" stay as they are.
    const std::string plugin = cat.key.starts_with("core:") ? cat.key.substr(5) : cat.key;
    const auto it = never.find(cat.key);
    for (const std::string& c : cat.commands) {
      // A command counts as listed only if it appears exactly once in its catalogue's never list.
      const bool listed = it != never.end() && std::count(it->second.begin(), it->second.end(), c) == 1;
      // Comparing two booleans with EXPECT_NE acts as exclusive or: each command must be either
      // allowed or listed, never both and never neither.
      EXPECT_NE(listed, table().allowed.count("plugin:" + plugin + "|" + c) == 1) << cat.key << " " << c;
      never_count += listed;
    }
  }
  // 7 app + 14 webview + 49 window + 4 shell gives 74, which matches catalogue size minus allowed
  // count for each of those plug-ins (14-7, 18-4, 76-27, 5-1).
  EXPECT_EQ(never_count, 74u);  // all of the lists above were found in their catalogues
}

// Label matching is exact and case-sensitive ("Main", "main2" and the empty label fail), the grant
// covers only the Local context, and unknown or host commands are refused.
TEST(AccessCheck, ByCommandWindowAndPageContext) {
  struct Case {
    const char* command;
    const char* window;
    ExecutionContext context;
    bool allowed;
  } cases[] = {
      {"plugin:window|title", "main", ExecutionContext::Local, true},
      {"plugin:window|title", "email-popup", ExecutionContext::Local, true},
      {"plugin:window|set_title", "main", ExecutionContext::Local, false},
      {"plugin:window|set_title", "email-popup", ExecutionContext::Local, false},
      {"plugin:window|start_dragging", "main", ExecutionContext::Local, true},
      {"plugin:event|listen", "email-popup", ExecutionContext::Local, true},
      {"plugin:window|title", "settings", ExecutionContext::Local, false},
      {"plugin:window|title", "Main", ExecutionContext::Local, false},
      {"plugin:window|title", "main2", ExecutionContext::Local, false},
      {"plugin:window|title", "", ExecutionContext::Local, false},
      {"plugin:window|title", "main", ExecutionContext::Remote, false},
      {"plugin:nothing|here", "main", ExecutionContext::Local, false},
      {"get_clients", "main", ExecutionContext::Local, false},  // host commands are not in this table
  };
  for (const Case& c : cases)
    EXPECT_EQ(table().allows(c.command, c.window, c.context), c.allowed) << c.command << " in " << c.window;
}

TEST(AccessCheck, RefusalText) {
  // The refusal message embeds the full command name between "Command " and " not allowed by ACL".
  EXPECT_EQ(not_allowed_by_acl("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

TEST(AccessCheck, DenyWinsOverAllow) {
  // The capability lists its windows, its execution context and its permission identifiers, each
  // identifier written as catalogue key, colon, then permission name.
  Capability cap{{"main"}, ExecutionContext::Local, {"core:window:default", "core:window:deny-title"}};
  const WindowPermissions p = resolve_permissions(permission_catalogues(), cap);
  // title is refused even though the default set also covers window commands, because the explicit
  // deny outweighs the allow.
  EXPECT_FALSE(p.allows("plugin:window|title", "main", ExecutionContext::Local));
  // Commands without a matching deny keep the allow from the default set.
  EXPECT_TRUE(p.allows("plugin:window|is_visible", "main", ExecutionContext::Local));
  // Only "main" is listed in this capability, so email-popup gets nothing.
  EXPECT_FALSE(p.allows("plugin:window|is_visible", "email-popup", ExecutionContext::Local));
}

TEST(AccessCheck, UnknownPermissionsFailTheResolution) {
  // An unknown permission in a known catalogue, an unknown catalogue and an identifier without a
  // colon each make resolution throw rather than be skipped.
  for (const char* bad : {"core:window:allow-fly", "nowhere:default", "nocolon"}) {
    Capability cap{{"main"}, ExecutionContext::Local, {bad}};
    EXPECT_THROW(resolve_permissions(permission_catalogues(), cap), std::runtime_error) << bad;
  }
}

TEST(LabelPattern, Wildcards) {
  // Matching covers the whole label, so "main" does not match the prefix "mai".
  EXPECT_TRUE(LabelPattern("main").matches("main"));
  EXPECT_FALSE(LabelPattern("main").matches("mai"));
  // "*" matches any run of characters, including an empty one.
  EXPECT_TRUE(LabelPattern("*").matches(""));
  EXPECT_TRUE(LabelPattern("email-*").matches("email-popup"));
  EXPECT_FALSE(LabelPattern("email-*").matches("main"));
  // "?" matches exactly one character.
  EXPECT_TRUE(LabelPattern("m?in").matches("main"));
  // "*" takes "email", "-p" matches, the second "*" takes "opu", and the final "p" ends the label.
  EXPECT_TRUE(LabelPattern("*-p*p").matches("email-popup"));
  // Fails because "email-popup" contains no "-x" anywhere.
  EXPECT_FALSE(LabelPattern("*-x*").matches("email-popup"));
}

}  // namespace
