#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "assets/asset_table.h"
#include "bridge/router.h"
#include "config/app_context.h"
#include "crash.h"
#include "dates/clock.h"
#include "db.h"
#include "lib.h"
#include "shell/gtk_shell.h"
#include "shell/shell.h"

namespace bm {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  const assets::AssetTable* assets;
  std::optional<config::AppContext> context;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  FatalUnwindScope unwind;  // a failure here ends this thread; run reports it
  try {
    try {
      job->context.emplace(config::build_app_context(*job->assets));
    } catch (const FatalUnwind&) {
      throw;
    } catch (const std::exception& e) {
      fatal(e.what());
    }
  } catch (const FatalUnwind&) {
    job->context.reset();
  }
  return nullptr;
}

// Builds the application context on a thread with an 8 MiB stack.
config::AppContext build_context(const assets::AssetTable& assets) {
  ContextJob job{&assets, std::nullopt};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStack) != 0 ||
      pthread_create(&thread, &attr, build_context_thread, &job) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fputs("the application context could not be built: it failed while being created\n", stderr);
    std::exit(kFatalExitStatus);
  }
  return std::move(*job.context);
}

}  // namespace

void run(const RunOptions& options) {
  gtk_init(nullptr, nullptr);  // the program reads no arguments of its own here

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
  context = std::make_unique<config::AppContext>(build_context(assets));

  desktop = std::make_unique<shell::GtkShell>(*context, options.automation);
  app = std::make_unique<Application>(*desktop, DB, clock);
  app->identifier = context->identifier;
  app->has_default_window_icon = context->default_window_icon.has_value();

  std::string error = desktop->build(std::move(builder));
  if (!error.empty()) fatal("error while building the application: " + error);

  const int status = desktop->run_loop([](const RunEvent& event) { return handle_run_event(*desktop, event); });
  std::fflush(nullptr);
  std::_Exit(status);  // windows and the loops are not torn down: nothing of theirs is logged
}

}  // namespace bm
