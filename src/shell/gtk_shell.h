// The GTK implementation of Desktop and of the router's shell hooks.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "app/application.h"
#include "bridge/router.h"
#include "config/app_context.h"
#include "desktop.h"
#include "runtime/main_context.h"
#include "shell/glib_ref.h"

namespace bm::shell {

class Bridge;
class Downloads;
class Tray;

// How long the commands asked before the program decided to end may take to
// run before it ends without them: each takes milliseconds, so only a
// command that hangs meets it.
inline constexpr std::chrono::milliseconds kCommandsAtExit{10000};

// What a window operation answers once the window's thread has stopped for
// good: the program ends, and the operation was not carried out.
inline constexpr std::string_view kProgramEnding = "the program is ending";

// What run registers, in registration order.
struct ShellBuilder {
  enum class Facility { LinkOpening, Notifications };
  std::vector<Facility> facilities;
  std::function<Status()> setup;                                          // the failing step's error
  std::function<bool(const std::string&, WindowEventKind)> window_event;  // true: refuse the close
  std::function<void()> commands_ready;  // once setup succeeded, page calls may reach the host
  std::function<void()> exit_decided;    // the loop has ended; before the commands are finished
  std::chrono::milliseconds commands_at_exit = kCommandsAtExit;

  ShellBuilder& link_opening() { facilities.push_back(Facility::LinkOpening); return *this; }
  ShellBuilder& notifications() { facilities.push_back(Facility::Notifications); return *this; }
};

// GTK and the engine are touched on the window's thread alone: the thread
// that makes the shell owns the default main context from then to the exit,
// the drain of the commands at exit included. The Desktop operations and the
// hooks may be asked from any thread: they reach the window's thread through
// its one way in (ContextOwner) and wait there for their answer; every other
// public method and every handler of GTK's and the engine's signals must be
// called there, and ends the program otherwise.
class GtkShell final : public Desktop, public bridge::ShellHooks {
 public:
  GtkShell(const config::AppContext& context, bool automation);
  ~GtkShell() override;

  // The window's thread, for what else of the shell handles its signals.
  const ContextOwner& window_thread() const { return window_thread_; }

  // Builds the application: the web context, the scheme and the facilities.
  Status build(ShellBuilder builder);
  // Runs the loop; answers the exit status that ended it.
  int run_loop(std::function<bool(const RunEvent&)> run_event);

  void set_router(std::unique_ptr<bridge::Router> router);

  // ---- Desktop ----
  Result<TrayStarted> create_tray(const std::vector<TrayItem>& items, const std::string& tooltip) override;
  Status create_window(const NewWindow& wdef) override;
  bool window_exists(const std::string& label) override;
  Status show(const std::string& label) override;
  Status show_without_focus(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status unminimize(const std::string& label) override;
  Status move(const std::string& label, double x, double y) override;
  std::optional<MonitorInfo> primary_monitor(const std::string& label) override;
  Status emit(const std::string& event) override;
  // On the calling thread: it reaches the notification service over the
  // bus and touches neither GTK nor the engine, and a service that is slow
  // to answer keeps no window waiting.
  Status notify(const std::string& title, const std::string& body) override;
  void request_exit(std::optional<int> status) override;
  // Once the window's thread has stopped for good, fn is dropped unrun.
  void run_on_ui(const std::function<void()>& fn) override;

  // ---- bridge::ShellHooks ----
  Reply event(const bridge::Caller& caller, std::string_view command, const json::Value& args) override;
  Reply start_dragging(const bridge::Caller& caller, const json::Value& args) override;
  Reply toggle_maximize(const bridge::Caller& caller, const json::Value& args) override;
  Reply open_url(const bridge::Caller& caller, const std::string& url) override;
  Reply window_query(const bridge::Caller& caller, std::string_view command, const json::Value& args) override;

  // Menu and icon events of the tray, from Tray.
  void tray_menu_event(const std::string& id);

 private:
  struct Window {
    GtkShell* shell = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::map<std::string, std::set<int64_t>, std::less<>> listeners;
    EventCopy last_press;  // for start_dragging
    std::string page_uri;
    bool load_started = false;
    // Why its web process ended and the route it showed, until it is loaded again.
    std::optional<WebKitWebProcessTerminationReason> ended;
    std::string ended_uri;
  };

  struct WindowOptions {
    NewWindow wdef;
    bool center = false;
    std::optional<double> min_width, min_height;
  };

  Window* find(std::string_view label);
  Status create_window_impl(const WindowOptions& options);
  void deliver(const std::string& event, const std::string& payload_json, const std::string* only_label);
  void on_destroyed(Window* w);
  void start_load(Window* w);
  // The main page's first load has ended (or the window is gone): the others may load.
  void main_first_load_over();
  // Logs and reloads every view whose web process ended, the main one first.
  void reload_ended_views();
  void on_ready();
  // Runs fn on the window's thread (now, when already there) and answers its
  // result; once that thread has stopped for good, fn is not run and the
  // answer is kProgramEnding (false, or nothing, where the answer has no
  // error).
  template <class F>
  auto on_ui(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    std::optional<R> result;
    if (window_thread_.run([&] { result.emplace(fn()); })) return std::move(*result);
    if constexpr (std::is_constructible_v<R, Error>) {
      return R(Error{std::string(kProgramEnding)});
    } else {
      return R{};
    }
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer window);
  static void on_destroy(GtkWidget*, gpointer window);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer window);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer window);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer window);

  ContextOwner window_thread_;  // first: made before the rest, let go of after it
  const config::AppContext& context_;
  const bool automation_;
  ShellBuilder builder_;
  std::function<bool(const RunEvent&)> run_event_;
  ObjectRef<WebKitWebContext> web_context_;
  ObjectRef<WebKitSettings> settings_;
  MainLoopRef loop_;
  int exit_status_ = 0;
  bool exiting_ = false;  // the loop has ended
  bool main_loaded_ = false;
  guint reload_source_ = 0;
  std::vector<std::unique_ptr<Window>> windows_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<Tray> tray_;
  std::mutex notify_mutex_;
  bool notifications_ = false;
  std::unique_ptr<Downloads> downloads_;  // last: it goes first and tells no one as it goes
};

}  // namespace bm::shell
