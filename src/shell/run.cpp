#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/application.h"
#include "assets/asset_table.h"
#include "bridge/router.h"
#include "config/app_context.h"
#include "dates/clock.h"
#include "runtime/crash.h"
#include "shell/gtk_shell.h"
#include "shell/session_name.h"
#include "shell/shell.h"
#include "store/database.h"

namespace bm {

void run(const RunOptions& options) {
  // The application's whole-life state.
  static SystemClock clock;
  static std::unique_ptr<shell::GtkShell> desktop;
  static std::unique_ptr<Application> app;
  static std::unique_ptr<config::AppContext> context;

  // Registration, in this order: link opening, notifications, setup, the
  // window-event handler and the command handler.
  shell::ShellBuilder builder;
  builder.link_opening();
  builder.notifications();
  builder.setup = [] { return setup(*app); };
  builder.window_event = [](const std::string& label, WindowEventKind kind) {
    return handle_window_event(*desktop, label, kind);
  };
  builder.commands_ready = [] {
    desktop->set_router(std::make_unique<bridge::Router>(*context, *app->commands, desktop.get()));
  };

  const assets::AssetTable& assets = assets::embedded_assets();
  context = std::make_unique<config::AppContext>(build_context_on_thread(assets));

  desktop = std::make_unique<shell::GtkShell>(*context, options.automation);
  app = std::make_unique<Application>(*desktop, DB, clock, program_loops());
  app->identifier = context->identifier;
  app->has_default_window_icon = context->default_window_icon.has_value();

  // Without a display the shell cannot start: a failed build, not a silent exit.
  if (!gtk_init_check(nullptr, nullptr)) fatal("error while building the application: cannot open the display");

  // One program per desktop, before anything is opened or written: a start in
  // a session where Billowmere runs hands over to it and ends; every other
  // start tries the data folder's lock, which a program of another session
  // (or one without a bus) on the same data holds.
  static shell::SessionName session_name(desktop->window_thread(), context->identifier,
                                         [] { show_main_window(*desktop); });
  if (session_name.handed_over()) std::_Exit(0);
  builder.exit_decided = [] { session_name.release(); };
  // No running program took the start over, but one on its way out may still
  // hold the lock: it lets go once its last commands are done. A lock that
  // cannot be tried (no folder, no file) leaves the report to setup, which
  // meets the same folder or database error.
  static_assert(kInstanceLockWait > shell::kCommandsAtExit, "a start outwaits a program's exit");
  static const Result<platform::FileLock> lock = lock_data_folder(context->identifier, kInstanceLockWait);
  if (lock && !lock->held()) {
    std::fprintf(stderr, "%s\n", std::string(kAlreadyRunning).c_str());
    std::fflush(stderr);
    std::_Exit(0);
  }
  if (Status built = desktop->build(std::move(builder)); !built)
    fatal("error while building the application: " + built.error());

  const int status = desktop->run_loop([](const RunEvent& event) { return handle_run_event(*desktop, event); });
  std::fflush(nullptr);
  std::_Exit(status);  // windows and the loops are not torn down: nothing of theirs is logged
}

}  // namespace bm
