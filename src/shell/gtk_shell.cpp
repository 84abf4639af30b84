/*
 * Builds the desktop side of the program on GTK and WebKit: one persistent web context, which
 * carries the bridge's custom scheme and the downloads, and top-level windows that each hold one
 * web view, its content manager and their signal handlers. Windows live in `windows_` as owned
 * records, and the GTK and WebKit signals get raw pointers to them until `on_destroyed` erases
 * them. The host's window commands are run through `on_ui`, and the signal handlers require the
 * window's thread. The main window's page loads first and the others follow once its first load is
 * over. `run_loop` runs until an exit request is accepted, then winds down the scripts, the
 * commands and the window's thread, in that order.
 */
#include "shell/gtk_shell.h"

#include <libnotify/notify.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "app/tray_menu.h"
#include "assets/serve.h"
#include "outlook/powershell.h"
#include "platform/folders.h"
#include "runtime/crash.h"
#include "runtime/startup_log.h"
#include "shell/bridge.h"
#include "shell/downloads.h"
#include "shell/page_scripts.h"
#include "shell/program_ends.h"
#include "shell/tray_indicator.h"
#include "shell/web_context.h"
#include "shell/window_fit.h"

namespace bm::shell {

namespace {

// Shared by the commands that return Status; the commands that return a Reply build their own
// "window not found" text.
const Error kNoWindow{"window not found"};

// Accepts a signed integer, or an unsigned one up to INT64_MAX. A UInt of 2^63, a float such as
// 3.0, a string "3" or args that are not an object all give nullopt, and the caller turns that
// into an "expected a listener id" error.
std::optional<int64_t> int_arg(const json::Value& args, std::string_view key) {
  const json::Value* v = args.is_object() ? args.find(key) : nullptr;
  if (!v) return std::nullopt;
  if (v->kind() == json::Kind::Int) return v->i();
  if (v->kind() == json::Kind::UInt && v->u() <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(v->u());
  return std::nullopt;
}

// Event names: letters, digits, '-', '/', ':' and '_', at least one.
bool valid_event_name(std::string_view name) {
  // Checks byte by byte, so any non-ASCII byte fails: "mail/new:1" passes, while "a b" fails on
  // the space and "" fails at once.
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Written by hand from integers, so no escaping is needed; size_json(3840, 2160) gives
// {"width":3840,"height":2160}.
std::string size_json(int64_t w, int64_t h) {
  return "{\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) + "}";
}
std::string position_json(int64_t x, int64_t y) {
  return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
}

// A monitor as the window queries answer it, in physical pixels.
std::string monitor_json(GdkMonitor* m) {
  // A null monitor answers JSON null, which is what current_monitor gives for a window without a
  // GdkWindow. GDK reports logical pixels, and each one is multiplied by the integer scale: a
  // 1920x1080 monitor at scale 2 reports 3840x2160. The name is the monitor's model, or null when
  // GDK has none.
  if (!m) return "null";
  GdkRectangle g, work;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &work);
  const int s = gdk_monitor_get_scale_factor(m);
  std::string out = "{\"name\":";
  const char* model = gdk_monitor_get_model(m);
  if (model) json::write_string(out, model);
  else out += "null";
  out += ",\"size\":" + size_json(int64_t{g.width} * s, int64_t{g.height} * s);
  out += ",\"position\":" + position_json(int64_t{g.x} * s, int64_t{g.y} * s);
  out += ",\"workArea\":{\"position\":" + position_json(int64_t{work.x} * s, int64_t{work.y} * s) +
         ",\"size\":" + size_json(int64_t{work.width} * s, int64_t{work.height} * s) + "}";
  out += ",\"scaleFactor\":";
  json::write_f64(out, s);
  out += '}';
  return out;
}

// The default window icon over its static pixels; no icon when there is none.
ObjectRef<GdkPixbuf> icon_pixbuf(const config::AppContext& context) {
  // The pixbuf wraps the icon's RGBA bytes without copying them and has no destroy function, so
  // the pixels must outlive it. Each row is width * 4 bytes: 8-bit channels with alpha.
  if (!context.default_window_icon || !context.default_window_icon->rgba) return nullptr;
  const config::Icon& icon = *context.default_window_icon;
  return ObjectRef<GdkPixbuf>(gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8,
                                                       static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                       static_cast<int>(icon.width * 4), nullptr, nullptr));
}

// Composites only the damaged rectangles; an engine without it keeps its default.
constexpr const char* kDamageFeature = "UseDamagingInformationForCompositing";

// Searches the engine's whole feature list for the identifier, so a name this engine lacks changes
// nothing. The feature pointer is used before the list is unreffed.
void enable_engine_feature(WebKitSettings* settings, std::string_view identifier) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0, n = webkit_feature_list_get_length(all); i < n; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    if (identifier == webkit_feature_get_identifier(feature)) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
      break;
    }
  }
  webkit_feature_list_unref(all);
}

// Text for the start-up log. A value outside the three known reasons falls through to "crashed".
std::string_view termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "terminated by the program";
  }
  return "crashed";
}

}  // namespace

// The bridge sees windows only through these two lambdas, and they search `windows_` each time
// they are called, so a window destroyed since then answers nullptr. The label pointer returned by
// label_of points into the window's record and lives as long as that window stays in `windows_`.
GtkShell::GtkShell(const config::AppContext& context, bool automation)
    : context_(context), automation_(automation) {
  Bridge::Windows windows;
  windows.view_of = [this](std::string_view label) -> WebKitWebView* {
    Window* w = find(label);
    return w ? w->view : nullptr;
  };
  windows.label_of = [this](WebKitWebView* view) -> const std::string* {
    for (auto& w : windows_)
      if (w->view == view) return &w->label;
    return nullptr;
  };
  bridge_ = std::make_unique<Bridge>(window_thread_, context.assets, std::move(windows));
}

// Until this runs, the bridge holds no router.
void GtkShell::set_router(std::unique_ptr<bridge::Router> router) {
  window_thread_.require("the shell's router was set");
  bridge_->set_router(std::move(router));
}

// A reload still pending would otherwise run on a freed shell.
GtkShell::~GtkShell() {
  window_thread_.require("the shell was let go of");
  if (reload_source_) g_source_remove(reload_source_);
}

Status GtkShell::build(ShellBuilder builder) {
  window_thread_.require("the shell was built");
  builder_ = std::move(builder);
  end_scripts_with_the_display();

  // One persistent context for both windows: local storage survives restarts.
  ObjectRef<WebKitWebsiteDataManager> data;
  // Local storage and cache go under <roaming>/<identifier>/webkit and its cache subfolder. `data`
  // holds this function's reference only until build returns.
  if (auto roaming = platform::roaming_data_dir()) {
    const std::filesystem::path base = *roaming / context_.identifier / "webkit";
    const std::string data_dir = base.string();
    const std::string cache_dir = (base / "cache").string();
    data.reset(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                               cache_dir.c_str(), nullptr));
  } else {
    data.reset(webkit_website_data_manager_new_ephemeral());  // start-up fails on this anyway
  }
  // Both the scheme and the downloads are tied to this context before any view exists, so the
  // first page load already goes through the bridge.
  web_context_ = new_web_context(data.get());
  if (!web_context_) return Error{"cannot create the web context"};
  // The smallest of WebKit's cache models.
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  bridge_->register_scheme(web_context_.get());
  // The shell itself is the Desktop the downloads notify through.
  downloads_ = std::make_unique<Downloads>(web_context_.get(), *this, window_thread_);

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }

  // These settings are handed only to the first view created below; later views are made as
  // related views and are given none.
  settings_.reset(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings_.get(), FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings_.get(), TRUE);
  if (automation_) {
    webkit_settings_set_hardware_acceleration_policy(settings_.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  } else {
    // The engine's own policy keeps the pages' backdrop blur; with damage
    // information it redraws only what changed, so an idle window with the
    // turning logo costs a few per cent of a core instead of tens.
    enable_engine_feature(settings_.get(), kDamageFeature);
  }

  // notifications_ stays false unless the builder lists Notifications, and in that case notify()
  // returns "no notification service".
  for (ShellBuilder::Facility f : builder_.facilities) {
    if (f == ShellBuilder::Facility::Notifications) {
      // Without a notification service the calls fail later, quietly.
      notifications_ = notify_init("Billowmere");
    }
  }

  // Applies to every window made afterwards; with no icon, GTK's default is kept.
  if (ObjectRef<GdkPixbuf> icon = icon_pixbuf(context_)) gtk_window_set_default_icon(icon.get());
  return {};
}

// The ready work is queued as a high-priority idle source, so it runs as the loop's first job,
// once end signals can be turned into exit requests. After the loop ends, the wind-down runs in a
// fixed order: first the exiting flag, then the scripts, then the exit hook, then the bounded
// command drain, and last the window's thread.
int GtkShell::run_loop(std::function<bool(const RunEvent&)> run_event) {
  window_thread_.require("the shell's loop was run");
  run_event_ = std::move(run_event);
  loop_.reset(g_main_loop_new(nullptr, FALSE));
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer self) -> gboolean {
        auto* shell = static_cast<GtkShell*>(self);
        watch_end_signals([shell] { shell->request_exit(0); });  // the loop runs: they ask for Quit's exit
        shell->on_ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_main_loop_run(loop_.get());
  // Set first, so a request_exit arriving during the wind-down (for instance from a command in
  // finish_commands) returns at once.
  exiting_ = true;
  // No script outlives the program, and none starts any more; the read it
  // served gets no answer.
  end_powershell_runs();
  if (builder_.exit_decided) builder_.exit_decided();
  bridge_->finish_commands(builder_.commands_at_exit);
  // The window's thread serves no one from here to the exit: what a worker
  // (a command past the bound, a background loop) hands in later is dropped
  // and the worker goes on, neither running it itself nor holding up the end.
  window_thread_.stop();
  return exit_status_;
}

// The order matters: the Ready event comes first, then the main window from config, then setup,
// whose failure is fatal. commands_ready comes last, once the main window exists.
void GtkShell::on_ready() {
  window_thread_.require("the shell's first ready event came");
  run_event_(RunEvent{RunEvent::Kind::Ready, std::nullopt, ""});
  if (const config::WindowConfig* main = context_.window(kMainWindowLabel)) {
    WindowOptions o;
    o.wdef.label = main->label;
    o.wdef.title = main->title;
    // "index.html" becomes "/" and any other page gets a leading slash: "settings.html" becomes
    // "/settings.html".
    o.wdef.page = main->page == "index.html" ? "/" : "/" + main->page;
    o.wdef.width = main->width;
    o.wdef.height = main->height;
    o.wdef.visible = main->visible;
    o.wdef.decorations = main->decorations;
    o.wdef.resizable = main->resizable;
    o.wdef.always_on_top = main->always_on_top;
    o.wdef.skip_taskbar = main->skip_taskbar;
    o.center = main->center;
    o.min_width = main->min_width;
    o.min_height = main->min_height;
    // A main window that cannot be made is only logged; setup still runs.
    if (Status created = create_window_impl(o); !created)
      g_warning("cannot create the main window: %s", created.error().c_str());
  }
  if (builder_.setup) {
    if (Status done = builder_.setup(); !done) fatal(setup_failure_message(done.error()));
  }
  if (builder_.commands_ready) builder_.commands_ready();
}

// ---- windows ----

GtkShell::Window* GtkShell::find(std::string_view label) {
  // A linear search. Labels are unique because create_window_impl refuses duplicates.
  for (auto& w : windows_) {
    if (w->label == label) return w.get();
  }
  return nullptr;
}

// Windows made this way are never centred and get no minimum size; those come only from config,
// for the main window.
Status GtkShell::create_window(const NewWindow& wdef) {
  return on_ui([&] {
    WindowOptions o;
    o.wdef = wdef;
    return create_window_impl(o);
  });
}

// Each of the three checks returns before anything is made, so a refused window leaves no trace.
Status GtkShell::create_window_impl(const WindowOptions& o) {
  const NewWindow& wdef = o.wdef;
  if (wdef.label.empty()) return Error{"a window needs a label"};
  if (find(wdef.label)) return Error{"a window with the label `" + wdef.label + "` already exists"};
  if (!web_context_) return Error{"the application is not built"};

  auto w = std::make_unique<Window>();
  w->shell = this;
  w->label = wdef.label;

  // Ours until the view takes its own reference.
  ObjectRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
  w->content = content.get();
  // Attached before the view is made, so the page scripts are in place for its first load.
  bridge_->attach(w->content, w->label);

  // The first view owns the web process; the others are related to it.
  Window* first = windows_.empty() ? nullptr : windows_.front().get();
  // Under automation, only the main window's view is marked as driven.
  const bool automated = automation_ && wdef.label == kMainWindowLabel;
  GObject* view;
  if (first) {
    view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first->view, "user-content-manager",
                                 w->content, "is-controlled-by-automation", automated, nullptr));
  } else {
    view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "settings", settings_.get(),
                                 "user-content-manager", w->content, "is-controlled-by-automation", automated,
                                 nullptr));
  }
  if (!view) return Error{"cannot create the web view"};
  w->view = WEBKIT_WEB_VIEW(view);
  // The handlers get w.get(). That pointer stays valid after the move into `windows_`, because
  // moving the unique_ptr leaves the Window where it is.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w.get());
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), w.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w.get());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->window = GTK_WINDOW(window);
  gtk_window_set_title(w->window, wdef.title.c_str());
  gtk_window_set_resizable(w->window, wdef.resizable);
  gtk_window_set_decorated(w->window, wdef.decorations);
  gtk_window_set_keep_above(w->window, wdef.always_on_top);
  gtk_window_set_skip_taskbar_hint(w->window, wdef.skip_taskbar);
  gtk_window_set_skip_pager_hint(w->window, wdef.skip_taskbar);
  if (o.center) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  // A missing minimum becomes 0; sizes are cast to int.
  const WindowSizes wanted{static_cast<int>(wdef.width), static_cast<int>(wdef.height),
                           static_cast<int>(o.min_width.value_or(0)), static_cast<int>(o.min_height.value_or(0))};
  // A window placed by its owner (the prompt) is left where it is put.
  fit_to_screen(window_thread_, w->window, wanted, o.center);
  // The window takes the view's floating reference, so the view is destroyed with the window.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), w.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), w.get());

  // `w` is moved out next, so a raw pointer is kept for the rest of the setup.
  Window* record = w.get();
  // Stored before the window joins the list, because start_load reads it now or later from
  // main_first_load_over.
  record->page_uri = assets::page_url(wdef.page);
  windows_.push_back(std::move(w));
  // The views share one web process: another window's page waits for the main
  // page's first load, which would otherwise take longer.
  if (record->label == kMainWindowLabel || main_loaded_ || !find(kMainWindowLabel)) {
    start_load(record);
  }
  // The view is always shown, so a hidden window still loads and runs its page.
  gtk_widget_show(GTK_WIDGET(record->view));
  if (wdef.visible) gtk_widget_show(window);
  return {};
}

bool GtkShell::window_exists(const std::string& label) {
  return on_ui([&] { return find(label) != nullptr; });
}

Status GtkShell::show(const std::string& label) {
  return on_ui([&]() -> Status {
    Window* w = find(label);
    if (!w) return kNoWindow;
    gtk_widget_show(GTK_WIDGET(w->window));
    return {};
  });
}

// Focus-on-map is turned off just for this show and then restored, so later shows take focus as
// usual.
Status GtkShell::show_without_focus(const std::string& label) {
  return on_ui([&]() -> Status {
    Window* w = find(label);
    if (!w) return kNoWindow;
    gtk_window_set_focus_on_map(w->window, FALSE);
    gtk_widget_show(GTK_WIDGET(w->window));
    gtk_window_set_focus_on_map(w->window, TRUE);
    return {};
  });
}

Status GtkShell::hide(const std::string& label) {
  return on_ui([&]() -> Status {
    Window* w = find(label);
    if (!w) return kNoWindow;
    gtk_widget_hide(GTK_WIDGET(w->window));
    return {};
  });
}

Status GtkShell::focus(const std::string& label) {
  return on_ui([&]() -> Status {
    Window* w = find(label);
    if (!w) return kNoWindow;
    gtk_window_present(w->window);
    return {};
  });
}

Status GtkShell::unminimize(const std::string& label) {
  return on_ui([&]() -> Status {
    Window* w = find(label);
    if (!w) return kNoWindow;
    gtk_window_deiconify(w->window);
    return {};
  });
}

Status GtkShell::move(const std::string& label, double x, double y) {
  return on_ui([&]() -> Status {
    Window* w = find(label);
    if (!w) return kNoWindow;
    // Fractional coordinates are truncated toward zero.
    gtk_window_move(w->window, static_cast<int>(x), static_cast<int>(y));
    return {};
  });
}

// Returns nullopt when the window is gone or the display names no primary monitor. Geometry is
// multiplied by the integer scale, as in monitor_json.
std::optional<MonitorInfo> GtkShell::primary_monitor(const std::string& label) {
  return on_ui([&]() -> std::optional<MonitorInfo> {
    Window* w = find(label);
    if (!w) return std::nullopt;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
    GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!m) return std::nullopt;  // Xvfb may name none
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    const int s = gdk_monitor_get_scale_factor(m);
    MonitorInfo info;
    info.x = g.x * s;
    info.y = g.y * s;
    info.width = static_cast<unsigned>(g.width * s);
    info.height = static_cast<unsigned>(g.height * s);
    info.scale = s;
    return info;
  });
}

void GtkShell::start_load(Window* w) {
  // load_started makes this a no-op after the first call, so a window loads its page through here
  // at most once; reload_ended_views loads directly instead.
  if (w->load_started) return;
  w->load_started = true;
  webkit_web_view_load_uri(w->view, w->page_uri.c_str());
}

void GtkShell::main_first_load_over() {
  // Idempotent: the first call starts every window still waiting, and later calls do nothing.
  if (main_loaded_) return;
  main_loaded_ = true;
  for (auto& w : windows_) start_load(w.get());
}

void GtkShell::on_destroyed(Window* w) {
  // Copied because erasing the record below frees `w` and its label.
  const std::string label = w->label;
  if (builder_.window_event) builder_.window_event(label, WindowEventKind::Destroyed);
  if (run_event_) run_event_(RunEvent{RunEvent::Kind::WindowDestroyed, std::nullopt, label});
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() == w) {
      windows_.erase(it);
      break;
    }
  }
  // A main window gone before its page loaded holds back no other page.
  if (label == kMainWindowLabel) main_first_load_over();
  // The last window gone: the loop would end, which is an exit request without a status.
  if (windows_.empty()) request_exit(std::nullopt);
}

// With no hook, FALSE lets GTK destroy the window. A hook that answers true returns TRUE, which
// keeps the window open.
gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  GtkShell* shell = w->shell;
  shell->window_thread_.require("a window's close request came");
  if (!shell->builder_.window_event) return FALSE;
  return shell->builder_.window_event(w->label, WindowEventKind::CloseRequested) ? TRUE : FALSE;
}

void GtkShell::on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->shell->window_thread_.require("a window was destroyed");
  w->shell->on_destroyed(w);
}

gboolean GtkShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                             gpointer data) {
  auto* w = static_cast<Window*>(data);
  GtkShell* shell = w->shell;
  shell->window_thread_.require("a view's web process ended");
  // The reason is recorded now and used by reload_ended_views, which clears it.
  w->ended = reason;
  // The view forgets a client-side route once the process is gone: keep it now.
  const char* shown = webkit_web_view_get_uri(w->view);
  // A null URI, or one outside the allowed set, falls back to the window's own page.
  w->ended_uri = shown && navigation_allowed(shown) ? std::string(shown) : w->page_uri;
  // The views share one process, so each says so in turn: reload them together
  // once all have, the main page first, as at start-up.
  if (!shell->reload_source_) {
    // At most one idle source is pending. With two windows, the first view to report schedules the
    // reload, the second sees reload_source_ set, and the single idle run reloads both.
    shell->reload_source_ = g_idle_add(
        [](gpointer self) -> gboolean {
          auto* s = static_cast<GtkShell*>(self);
          s->window_thread_.require("the ended views were reloaded");
          s->reload_source_ = 0;
          s->reload_ended_views();
          return G_SOURCE_REMOVE;
        },
        shell);
  }
  return FALSE;
}

// Main first, then the rest in creation order. Views without a recorded end are skipped, and each
// end is cleared before its reload, so a later termination schedules a new round.
void GtkShell::reload_ended_views() {
  std::vector<Window*> order;
  if (Window* main = find(kMainWindowLabel)) order.push_back(main);
  for (auto& w : windows_) {
    if (w->label != kMainWindowLabel) order.push_back(w.get());
  }
  for (Window* w : order) {
    if (!w->ended) continue;
    const WebKitWebProcessTerminationReason reason = *w->ended;
    w->ended.reset();
    write_startup_log("web process ended: " + w->label + " (" + std::string(termination_reason(reason)) + ")");
    webkit_web_view_load_uri(w->view, w->ended_uri.c_str());
  }
}

gboolean GtkShell::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->shell->window_thread_.require("a button press came");
  // The last primary press in each window; start_dragging takes its root coordinates and time from
  // it.
  if (event->button == GDK_BUTTON_PRIMARY) {
    w->last_press.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  }
  return FALSE;  // the page gets the press as usual
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  static_cast<Window*>(data)->shell->window_thread_.require("a view's policy decision came");
  // Any other decision type, and allowed navigations and responses, return FALSE so the engine's
  // default applies.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);  // no window is opened by a page
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !navigation_allowed(uri)) {
      webkit_policy_decision_ignore(decision);  // the views stay inside the origin
      return TRUE;
    }
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // Main-frame responses pass. Subframe responses must name a URI that frame_document_allowed
    // accepts.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response) &&
        (!uri || !frame_document_allowed(uri))) {
      webkit_policy_decision_ignore(decision);  // a frame shows our own pages only
      return TRUE;
    }
  }
  return FALSE;
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->shell->window_thread_.require("a view's load changed");
  // The listeners belong to the old document; the new one's scripts must listen again.
  if (event == WEBKIT_LOAD_COMMITTED) w->listeners.clear();  // a new document
  // Finished follows a failed load too, so the other pages are never left unloaded.
  if (event == WEBKIT_LOAD_FINISHED && w->label == kMainWindowLabel) w->shell->main_first_load_over();
}

// The script is built once. A window gets it only if it has at least one listener for the event,
// and only_label narrows delivery to one label; a label that matches no window delivers nowhere.
void GtkShell::deliver(const std::string& event, const std::string& payload_json, const std::string* only_label) {
  const std::string script = delivery_script(event, payload_json);
  for (auto& w : windows_) {
    if (only_label && w->label != *only_label) continue;
    auto it = w->listeners.find(event);
    if (it == w->listeners.end() || it->second.empty()) continue;
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

Status GtkShell::emit(const std::string& event) {
  return on_ui([&] {
    // Emitting from the host sends a null payload to every window listening.
    deliver(event, "null", nullptr);
    return Status();
  });
}

// The bridge answers the shell's commands on the window's thread at once; one
// that reaches a hook from the command worker (a call of bytes under such a
// name) is handed to the window's thread.
Reply GtkShell::event(const bridge::Caller& caller, std::string_view command, const json::Value& args) {
  // The event name is checked before any command branch, so all four commands refuse a bad name
  // the same way.
  return on_ui([&]() -> Reply {
    const std::string event = text_arg(args, "event");
    if (!valid_event_name(event)) {
      return Reply::error("invalid args `event` for command `" + std::string(command) +
                          "`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    // May be nullptr. listen then still answers with the id but records nothing, and unlisten does
    // nothing.
    Window* self = find(caller.window_label);
    if (command == "listen") {
      std::optional<int64_t> id = int_arg(args, "handler");
      if (!id) return Reply::error("invalid args `handler` for command `listen`: expected a listener id");
      if (self) self->listeners[event].insert(*id);
      return Reply::value(std::to_string(*id));
    }
    if (command == "unlisten") {
      std::optional<int64_t> id = int_arg(args, "eventId");
      if (!id) return Reply::error("invalid args `eventId` for command `unlisten`: expected a listener id");
      if (self) {
        auto it = self->listeners.find(event);
        if (it != self->listeners.end()) it->second.erase(*id);
      }
      return Reply::null();
    }
    // An absent payload is sent as null; a present one is serialised again from the parsed value.
    std::string payload = "null";
    if (const json::Value* p = args.is_object() ? args.find("payload") : nullptr) {
      payload.clear();
      json::write_value(payload, *p);
    }
    if (command == "emit") {
      deliver(event, payload, nullptr);
      return Reply::null();
    }
    if (command == "emit_to") {
      // The target is a label, or {"kind": ..., "label": ...}.
      std::string target = text_arg(args, "target");
      if (target.empty()) {
        if (const json::Value* t = args.find("target")) target = text_arg(*t, "label");
      }
      deliver(event, payload, &target);
      return Reply::null();
    }
    return Reply::error(bridge::not_available("plugin:event|" + std::string(command)));
  });
}

Reply GtkShell::start_dragging(const bridge::Caller& caller, const json::Value& args) {
  return on_ui([&]() -> Reply {
    std::string label = text_arg(args, "label");
    // An empty or missing label means the caller's own window.
    Window* w = find(label.empty() ? caller.window_label : label);
    if (!w) return Reply::error("window not found");
    int button = GDK_BUTTON_PRIMARY;
    int x = 0, y = 0;
    guint32 time = GDK_CURRENT_TIME;
    // The most recent primary press supplies the drag's position and time; a window with no press
    // yet uses the pointer's current position and GDK_CURRENT_TIME.
    if (w->last_press) {
      const GdkEventButton& press = w->last_press.get()->button;
      x = static_cast<int>(press.x_root);
      y = static_cast<int>(press.y_root);
      time = press.time;
    } else if (GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w->window)))) {
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    }
    gtk_window_begin_move_drag(w->window, button, x, y, time);
    return Reply::null();
  });
}

Reply GtkShell::toggle_maximize(const bridge::Caller& caller, const json::Value& args) {
  return on_ui([&]() -> Reply {
    std::string label = text_arg(args, "label");
    Window* w = find(label.empty() ? caller.window_label : label);
    if (!w) return Reply::error("window not found");
    if (gtk_window_is_maximized(w->window)) gtk_window_unmaximize(w->window);
    else gtk_window_maximize(w->window);
    return Reply::null();
  });
}

Reply GtkShell::open_url(const bridge::Caller& caller, const std::string& url) {
  return on_ui([&]() -> Reply {
    // Handed to the desktop's default handler for the scheme; never to a shell.
    ErrorSlot error;
    ObjectRef<GdkAppLaunchContext> launch;
    // A launch context is made only when the caller's window still exists; otherwise the launch
    // gets none.
    if (Window* w = find(caller.window_label)) {
      launch.reset(gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(w->window))));
    }
    gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), launch ? G_APP_LAUNCH_CONTEXT(launch.get()) : nullptr,
                                                    error.out());
    // GLib's message is preferred; the fallback names the URL.
    if (!ok) return Reply::error(error ? std::string(error.message("")) : "cannot open " + url);
    return Reply::null();
  });
}

Reply GtkShell::window_query(const bridge::Caller& caller, std::string_view command, const json::Value& args) {
  return on_ui([&]() -> Reply {
    std::string label = text_arg(args, "label");
    Window* w = find(label.empty() ? caller.window_label : label);
    if (!w) return Reply::error("window not found");
    GtkWidget* widget = GTK_WIDGET(w->window);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    GdkDisplay* display = gtk_widget_get_display(widget);
    const int scale = gtk_widget_get_scale_factor(widget);
    // With no GdkWindow the state is empty, so is_minimized, is_fullscreen and is_always_on_top
    // answer false.
    const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
    auto boolean = [](bool b) { return Reply::value(b ? "true" : "false"); };

    if (command == "title") {
      std::string out;
      const char* title = gtk_window_get_title(w->window);
      json::write_string(out, title ? title : "");
      return Reply::value(out);
    }
    if (command == "scale_factor") {
      std::string out;
      json::write_f64(out, scale);
      return Reply::value(out);
    }
    if (command == "is_maximized") return boolean(gtk_window_is_maximized(w->window));
    if (command == "is_minimized") return boolean(state & GDK_WINDOW_STATE_ICONIFIED);
    if (command == "is_fullscreen") return boolean(state & GDK_WINDOW_STATE_FULLSCREEN);
    if (command == "is_focused") return boolean(gtk_window_is_active(w->window));
    if (command == "is_decorated") return boolean(gtk_window_get_decorated(w->window));
    if (command == "is_resizable") return boolean(gtk_window_get_resizable(w->window));
    // Maximizable mirrors resizable, and minimizable is always true.
    if (command == "is_maximizable") return boolean(gtk_window_get_resizable(w->window));
    if (command == "is_minimizable") return boolean(true);
    if (command == "is_closable") return boolean(gtk_window_get_deletable(w->window));
    if (command == "is_visible") return boolean(gtk_widget_get_visible(widget));
    if (command == "is_enabled") return boolean(gtk_widget_get_sensitive(widget));
    if (command == "is_always_on_top") return boolean(state & GDK_WINDOW_STATE_ABOVE);
    // Inner size comes from the view's allocation and outer size from the frame extents, both
    // multiplied by the scale. A window without a GdkWindow reports 0x0 for its outer size.
    if (command == "inner_size" || command == "outer_size") {
      int width = 0, height = 0;
      if (command == "inner_size") {
        width = gtk_widget_get_allocated_width(GTK_WIDGET(w->view));
        height = gtk_widget_get_allocated_height(GTK_WIDGET(w->view));
      } else if (gdk) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        width = frame.width;
        height = frame.height;
      }
      return Reply::value(size_json(int64_t{width} * scale, int64_t{height} * scale));
    }
    if (command == "inner_position" || command == "outer_position") {
      int x = 0, y = 0;
      if (gdk && command == "inner_position") {
        gdk_window_get_origin(gdk, &x, &y);
      } else if (gdk) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        x = frame.x;
        y = frame.y;
      }
      return Reply::value(position_json(int64_t{x} * scale, int64_t{y} * scale));
    }
    if (command == "primary_monitor") return Reply::value(monitor_json(gdk_display_get_primary_monitor(display)));
    if (command == "current_monitor") {
      return Reply::value(monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr));
    }
    if (command == "available_monitors") {
      std::string out = "[";
      for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        if (i) out += ',';
        out += monitor_json(gdk_display_get_monitor(display, i));
      }
      out += ']';
      return Reply::value(out);
    }
    if (command == "monitor_from_point") {
      auto coordinate = [&](const char* key) {
        const json::Value* v = args.is_object() ? args.find(key) : nullptr;
        // A missing or non-number coordinate counts as 0.
        if (!v || !v->is_number()) return 0.0;
        return v->kind() == json::Kind::Float ? v->f() : v->kind() == json::Kind::Int ? double(v->i()) : double(v->u());
      };
      // The point arrives in physical pixels and is divided by the window's scale, then truncated:
      // x=3001 at scale 2 becomes 1500. It is tested against each monitor's logical rectangle,
      // half-open, and the first match wins; no match answers null.
      const int x = static_cast<int>(coordinate("x") / scale), y = static_cast<int>(coordinate("y") / scale);
      for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        GdkRectangle g;
        gdk_monitor_get_geometry(m, &g);
        if (x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height) return Reply::value(monitor_json(m));
      }
      return Reply::value("null");
    }
    return Reply::error(bridge::not_available("plugin:window|" + std::string(command)));
  });
}

// ---- tray, notifications, exit, threads ----

Result<TrayStarted> GtkShell::create_tray(const std::vector<TrayItem>& items, const std::string& tooltip) {
  TrayStarted started;
  // `started` is filled on the window's thread and returned after on_ui. A second tray is refused,
  // and a failed Tray::create returns its error through BM_TRY_ASSIGN.
  Status made = on_ui([&]() -> Status {
    if (tray_) return Error{"the tray icon exists already"};
    ObjectRef<GdkPixbuf> icon = icon_pixbuf(context_);
    Result<std::unique_ptr<Tray>> tray = Tray::create(window_thread_, items, tooltip, icon.get(),
                                                      [this](const std::string& id) { tray_menu_event(id); });
    BM_TRY_ASSIGN(tray_, std::move(tray));
    started.notes = tray_->notes();
    return {};
  });
  if (!made) return made.take_error();
  return started;
}

void GtkShell::tray_menu_event(const std::string& id) {
  window_thread_.require("a tray menu event came");
  handle_tray_menu_event(*this, id);
}

Status GtkShell::notify(const std::string& title, const std::string& body) {
  // Checked without the lock; notifications_ is set once in build. Callers then take turns under
  // notify_mutex_.
  if (!notifications_) return Error{"no notification service"};
  std::lock_guard<std::mutex> guard(notify_mutex_);
  ObjectRef<NotifyNotification> n(notify_notification_new(title.c_str(), body.c_str(), nullptr));
  ErrorSlot error;
  if (!notify_notification_show(n.get(), error.out())) return Error{error.message("the notification was not shown")};
  return {};
}

void GtkShell::request_exit(std::optional<int> status) {
  // Not run once the window's thread has stopped: the program ends already.
  (void)window_thread_.run([&] {
    if (exiting_) return;  // the loop has ended: the program is on its way out already
    RunEvent event{RunEvent::Kind::ExitRequested, status, ""};
    // The run-event handler may refuse, for instance a close of the last window that arrives with
    // no status.
    if (run_event_ && run_event_(event)) return;  // refused
    // A missing status exits with 0.
    exit_status_ = status.value_or(0);
    // Before the loop runs, or after it has ended, there is no loop to quit, so the process exits
    // here with the status.
    if (loop_ && g_main_loop_is_running(loop_.get())) {
      g_main_loop_quit(loop_.get());
    } else {
      std::exit(exit_status_);
    }
  });
}

void GtkShell::run_on_ui(const std::function<void()>& fn) {
  (void)window_thread_.run(fn);  // dropped unrun only as the program ends: nothing waits for it then
}

// ---- automation (end-to-end tests) ----

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  static_cast<GtkShell*>(self)->window_thread_.require("an automation session started");
  // The session is given the application's name and a fixed version.
  ApplicationInfoRef info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "Billowmere");
  webkit_application_info_set_version(info.get(), 0, 1, 0);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  static_cast<GtkShell*>(self)->window_thread_.require("an automation session asked for a view");
  // The session drives the main window's view; no other view is made for it.
  Window* main = static_cast<GtkShell*>(self)->find(kMainWindowLabel);
  return main ? main->view : nullptr;
}

}  // namespace bm::shell
