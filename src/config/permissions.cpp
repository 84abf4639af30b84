/*
 * Turns the application's one capability into tables of which commands may run in which windows,
 * and answers queries against them. resolve_permissions takes each permission string, finds its
 * catalogue by the text before the last colon, and expands "default" into that catalogue's default
 * set recursively. It maps each allow- or deny- identifier back to a command and files a grant
 * under "plugin:<name>|<command>". WindowPermissions::allows then checks the deny table before the
 * allow table, matching the window label against each grant's patterns.
 */
#include <algorithm>
#include <stdexcept>

#include "config/app_context.h"

namespace bm::config {

// Walks label and pattern together and remembers only the latest star. On a mismatch it resumes
// just after that star and lets the star absorb one more label character. Example, "m*n" against
// "main": 'm' matches, and the star is recorded at label index 1. 'a' and then 'i' fail against
// 'n' and are absorbed by the star. 'n' then matches and the pattern is used up, so the result is
// true.
bool LabelPattern::matches(std::string_view label) const {
  // Iterative wildcard match with one backtrack point.
  const std::string_view p = pattern_;
  std::size_t pi = 0, li = 0, star = std::string_view::npos, mark = 0;
  while (li < label.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == label[li])) {
      ++pi;
      ++li;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = li;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      li = ++mark;
    } else {
      // No star has been seen yet, so a literal mismatch is final.
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Trailing stars may match nothing, and after them the whole pattern must be consumed. An empty
  // label skips the loop, so it matches only an empty pattern or one made of stars alone.
  return pi == p.size();
}

namespace {

// True when a grant of the same execution context has a window pattern matching the label. The
// grants' webviews patterns are not read here, and an empty grant list admits nothing.
bool admits(const std::vector<Grant>& grants, std::string_view label, ExecutionContext context) {
  for (const Grant& g : grants) {
    if (g.context != context) continue;
    for (const LabelPattern& w : g.windows)
      if (w.matches(label)) return true;
  }
  return false;
}

}  // namespace

// A matching denial wins even when an allowance also matches, and a command in neither map is
// refused. Both maps use std::less<>, so find takes the string_view without building a
// std::string.
bool WindowPermissions::allows(std::string_view command, std::string_view label, ExecutionContext context) const {
  if (auto d = denied.find(command); d != denied.end() && admits(d->second, label, context)) return false;
  auto a = allowed.find(command);
  return a != allowed.end() && admits(a->second, label, context);
}

std::string not_allowed_by_acl(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

namespace {

// Commands are spelled with underscores and permission identifiers with hyphens, so
// "start_dragging" becomes "start-dragging".
std::string hyphenated(std::string_view command) {
  std::string s(command);
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

}  // namespace

// Gives two identifiers per command, allow before deny: {"listen", "emit_to"} yields allow-listen,
// deny-listen, allow-emit-to, deny-emit-to.
std::vector<std::string> PermissionCatalogue::permissions() const {
  std::vector<std::string> out;
  for (const std::string& c : commands) {
    out.push_back("allow-" + hyphenated(c));
    out.push_back("deny-" + hyphenated(c));
  }
  return out;
}

// Built once on the first call as a function-local static and returned by reference. The "core"
// entry has no commands; its default set only names other catalogues' default sets, so it is
// usable only through expansion.
const std::vector<PermissionCatalogue>& permission_catalogues() {
  static const std::vector<PermissionCatalogue> catalogues = {
      {"core",
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
        "app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
        "set_app_theme", "set_dock_visibility"},
       {"allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener"}},
      {"core:event",
       {"listen", "unlisten", "emit", "emit_to"},
       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image",
       {"new", "from_bytes", "from_path", "rgba", "size"},
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled",
        "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked",
        "set_checked", "set_icon"},
       {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
        "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
        "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
        "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
        "allow-is-checked", "allow-set-checked", "allow-set-icon"}},
      {"core:path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
        "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:resources", {"close"}, {"allow-close"}},
      {"core:tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"},
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
        "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
        "allow-set-icon-as-template", "allow-set-show-menu-on-left-click"}},
      {"core:webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
        "clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"},
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
        "allow-internal-toggle-devtools"}},
      {"core:window",
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
        "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
        "theme", "is_always_on_top", "internal_toggle_maximize", "start_dragging", "center", "close", "create",
        "destroy", "hide", "maximize", "minimize", "request_user_attention", "set_always_on_bottom",
        "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
        "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
        "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
        "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable",
        "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
        "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
        "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces",
        "show", "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"},
       {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
        "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized",
        "allow-is-maximized", "allow-is-focused", "allow-is-decorated", "allow-is-resizable",
        "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable", "allow-is-visible",
        "allow-is-enabled", "allow-title", "allow-current-monitor", "allow-primary-monitor",
        "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position", "allow-theme",
        "allow-is-always-on-top", "allow-internal-toggle-maximize"}},
      {"notification",
       {"is_permission_granted", "request_permission", "notify", "register_action_types", "register_listener",
        "cancel", "get_pending", "remove_active", "get_active", "check_permissions", "show", "batch",
        "list_channels", "delete_channel", "create_channel", "permission_state"},
       {"allow-is-permission-granted", "allow-request-permission", "allow-notify", "allow-register-action-types",
        "allow-register-listener", "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
        "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
        "allow-create-channel", "allow-permission-state"}},
      {"shell", {"open", "execute", "kill", "spawn", "stdin_write"}, {"allow-open"}},
  };
  return catalogues;
}

const Capability& app_capability() {
  static const Capability capability = {
      {std::string(kPopupWindowLabel), std::string(kMainWindowLabel)},
      ExecutionContext::Local,
      {"core:default", "core:window:allow-start-dragging", "notification:default", "shell:allow-open"},
  };
  return capability;
}

namespace {

// Holds references to its inputs, which must outlive it, and collects the resolved tables in out
// across resolve calls.
struct Resolver {
  const std::vector<PermissionCatalogue>& catalogues;
  const Capability& capability;
  WindowPermissions out;

  // Searches linearly by exact key, so an unknown prefix throws instead of being skipped.
  const PermissionCatalogue& catalogue(std::string_view key) const {
    for (const PermissionCatalogue& c : catalogues)
      if (c.key == key) return c;
    throw std::runtime_error("unknown permission catalogue " + std::string(key));
  }

  // Gives each resolved permission a fresh grant with the capability's context, and with every
  // window label as a pattern, so a '*' or '?' in a label acts as a wildcard.
  Grant grant() const {
    Grant g;
    g.context = capability.context;
    for (const std::string& w : capability.windows) g.windows.emplace_back(w);
    return g;
  }

  // "catalogue:identifier"; a default set stands for its members.
  void resolve(std::string_view full, int depth) {
    // Bounds the recursion through default sets. "core:default" is depth 0, "core:path:default"
    // depth 1, and its members depth 2.
    if (depth > 8) throw std::runtime_error("permission sets nest too deep");
    // Splitting at the last colon lets keys contain colons: "core:window:allow-start-dragging"
    // gives catalogue "core:window" and identifier "allow-start-dragging".
    const std::size_t colon = full.rfind(':');
    if (colon == std::string_view::npos) throw std::runtime_error("malformed permission " + std::string(full));
    const PermissionCatalogue& c = catalogue(full.substr(0, colon));
    const std::string_view id = full.substr(colon + 1);
    if (id == "default") {
      // Resolves members in default-set order. A bare member such as core:event's "allow-listen"
      // becomes "core:event:allow-listen", while core's members already hold a colon and pass
      // through unchanged.
      for (const std::string& member : c.default_set)
        resolve(member.find(':') == std::string::npos ? c.key + ":" + member : member, depth + 1);
      return;
    }
    // Only the "core:" prefix is dropped: core:window yields "plugin:window|...", while shell
    // yields "plugin:shell|open".
    const std::string plugin = c.key.starts_with("core:") ? c.key.substr(5) : c.key;
    // Compares the identifier with each command's hyphenated form but stores the underscored
    // command name, so allow-start-dragging files under "plugin:window|start_dragging". A repeated
    // permission appends a second grant.
    for (const std::string& command : c.commands) {
      const std::string h = hyphenated(command);
      if (id == "allow-" + h) {
        out.allowed["plugin:" + plugin + "|" + command].push_back(grant());
        return;
      }
      if (id == "deny-" + h) {
        out.denied["plugin:" + plugin + "|" + command].push_back(grant());
        return;
      }
    }
    // An identifier that names no command of its catalogue throws, so every listed permission must
    // resolve.
    throw std::runtime_error("unknown permission " + std::string(full));
  }
};

}  // namespace

WindowPermissions resolve_permissions(const std::vector<PermissionCatalogue>& catalogues,
                                      const Capability& capability) {
  // Any exception from resolve propagates and discards the partly built table.
  Resolver r{catalogues, capability, {}};
  for (const std::string& p : capability.permissions) r.resolve(p, 0);
  return std::move(r.out);
}

}  // namespace bm::config
