/*
 * Runs the program's start-up against the Desktop interface. setup resolves the roaming data
 * folder, opens the database, creates the tray, registers the popup queue and command context,
 * tries the popup window, and then hands the context to both background loops. The database must
 * be set before the context is built and the context before the loops start, since each later step
 * takes references to the earlier ones. build_context_on_thread runs a builder on its own
 * large-stack thread and waits for it. The event handlers only answer whether the shell refuses a
 * close or an exit.
 */
#include "app/application.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "app/reminder.h"
#include "app/tray_menu.h"
#include "email/poll.h"
#include "email/popup_queue.h"
#include "platform/folders.h"
#include "runtime/crash.h"
#include "runtime/startup_log.h"
#include "store/database.h"
#include "text/utf8.h"

namespace bm {

namespace {

// A path as text; each byte that starts no UTF-8 sequence becomes U+FFFD.
std::string path_text(const std::filesystem::path& p) {
  return text::repair_utf8(p.native(), text::Repair::EachByte);
}

// Lives on the stack of build_context_on_thread; the thread reaches it only through pointers,
// which stay valid because the caller joins before returning.
struct ContextJob {
  const assets::AssetTable* assets;
  const ContextBuilder* build;
  std::optional<config::AppContext> context;
};

void* context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  // The context is set only when the builder returns; any other ending leaves it empty, and the
  // joining side checks for that.
  run_until_fatal([job] { job->context.emplace((*job->build)(*job->assets)); });
  return nullptr;
}

}  // namespace

config::AppContext build_context_on_thread(const assets::AssetTable& assets, const ContextBuilder& build) {
  ContextJob job{&assets, &build, std::nullopt};
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    // Short-circuit: the thread is created only if the stack size was accepted, so started is
    // false if any of init, setstacksize or create fails.
    started = pthread_attr_setstacksize(&attr, kContextThreadStack) == 0 &&
              pthread_create(&thread, &attr, context_thread, &job) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) fatal("unable to create thread with 8MiB stack");
  // The join must come before job.context is read, because the worker's write to it becomes
  // visible only after the join.
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fputs("building the application context failed\n", stderr);
    std::fflush(stderr);
    // _Exit skips atexit handlers and static destructors, so nothing else runs after a failed
    // build.
    std::_Exit(kFatalExitStatus);
  }
  return std::move(*job.context);
}

bool handle_window_event(Desktop& desktop, const std::string& label, WindowEventKind kind) {
  switch (kind) {
    // Refusing the close keeps the window alive but hidden, so show_main_window can bring it back
    // later.
    case WindowEventKind::CloseRequested:
      (void)desktop.hide(label);  // the close is refused whether or not the hide worked
      return true;
    case WindowEventKind::Destroyed:
      write_startup_log("WINDOW DESTROYED: " + label);
      return false;
    case WindowEventKind::Other:
      return false;
  }
  // Reached only by a value outside the listed kinds.
  return false;
}

bool handle_run_event(Desktop& desktop, const RunEvent& event) {
  switch (event.kind) {
    case RunEvent::Kind::ExitRequested:
      // The optional is tested, not its value, so a request that carries status 0 still exits;
      // only a request with no status is refused.
      if (event.exit_status) return false;
      write_startup_log("EXIT REQUESTED \u2014 preventing exit");
      return true;
    case RunEvent::Kind::WindowDestroyed:
      write_startup_log("RunEvent WINDOW DESTROYED: " + event.label);
      return false;
    case RunEvent::Kind::Ready:
    case RunEvent::Kind::Other:
      return false;
  }
  return false;
}

std::string setup_failure_message(std::string_view error) {
  std::string s = "Failed to setup app: error encountered during setup hook: ";
  s += error;
  return s;
}

BackgroundLoops program_loops() {
  return BackgroundLoops{reminder_loop, [](CommandContext& ctx) { email_poll_loop(ctx); }};
}

Result<platform::FileLock> lock_data_folder(const std::string& identifier, std::chrono::milliseconds wait) {
  BM_TRY_ASSIGN(const std::filesystem::path roaming, platform::roaming_data_dir());
  const std::filesystem::path folder = roaming / identifier;
  std::error_code ec;
  // With an error_code, a folder that already exists is no error; only a real failure returns.
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error{ec.message()};
  return platform::FileLock::take_within(folder / kInstanceLockName, wait);
}

Status setup(Application& app) {
  const StartupLogWriter log;  // fixes the folder and empties the file
  log.line("setup started");

  Result<std::filesystem::path> roaming = platform::roaming_data_dir();
  if (!roaming) {
    log.line("app_data_dir FAILED: " + roaming.error());
    return roaming.take_error();
  }
  const std::filesystem::path data_dir = *roaming / app.identifier;
  log.line("app_data_dir = " + path_text(data_dir));

  Result<Connection> opened = db::init(data_dir);
  if (!opened) {
    log.line("db::init FAILED: " + opened.error());
    return opened.take_error();
  }
  // Must come before the command context below, which keeps a reference to this database.
  app.db.set(std::move(opened).value());
  log.line("db init OK");

  // This check comes before the tray is created.
  if (!app.has_default_window_icon) fatal("the configuration has no default window icon");
  Result<TrayStarted> tray = app.desktop.create_tray(tray_menu_items(), std::string(kTrayTooltip));
  if (!tray) {
    log.line("tray setup FAILED: " + tray.error());
    return tray.take_error();
  }
  // An icon is no reason to refuse a start: the tray runs with what it had.
  for (const std::string& note : tray->notes) log.line("tray icon: " + note);
  log.line("tray OK");

  // The first registered queue stays.
  if (!app.popup_queue) app.popup_queue = std::make_unique<PopupQueue>();
  // Emplaced once; it refers to *popup_queue, so the queue must be created on the line above
  // first.
  if (!app.commands) app.commands.emplace(app.db, *app.popup_queue, app.desktop, app.clock);

  // Start-up goes on without the prompt window.
  if (Status popup = app.desktop.create_window(popup_window_definition()); popup.ok()) {
    log.line("popup window OK");
  } else {
    log.line("popup window FAILED: " + popup.error());
  }

  // Both loops get the context by reference, so they start only after the context is emplaced.
  app.loops.reminder(*app.commands);
  app.loops.email_poll(*app.commands);

  log.line("background started \u2014 setup complete");
  return {};
}

}  // namespace bm
