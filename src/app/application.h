// The program's life against the Desktop interface: start-up (setup and the
// application context's thread) and the window and run events.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/windows.h"
#include "config/app_context.h"
#include "context.h"
#include "desktop.h"
#include "email/popup_queue.h"
#include "platform/file_lock.h"

namespace bm {

class Database;
class Clock;

enum class WindowEventKind { CloseRequested, Destroyed, Other };
// Answers true when the shell must refuse the close (a close only hides).
bool handle_window_event(Desktop& desktop, const std::string& label, WindowEventKind kind);

struct RunEvent {
  enum class Kind { Ready, ExitRequested, WindowDestroyed, Other };
  Kind kind = Kind::Other;
  std::optional<int> exit_status;  // ExitRequested
  std::string label;               // WindowDestroyed
};
// Answers true when the shell must refuse the exit request.
bool handle_run_event(Desktop& desktop, const RunEvent& event);

// How setup starts the two background loops, each on the command context.
struct BackgroundLoops {
  std::function<void(CommandContext&)> reminder;
  std::function<void(CommandContext&)> email_poll;
};
// The program's: the hourly reminder and the five-minute e-mail poll on
// workers of their own.
BackgroundLoops program_loops();

// What setup works on; the program holds one for its whole life.
struct Application {
  Application(Desktop& desktop, Database& db, const Clock& clock, BackgroundLoops loops)
      : desktop(desktop), db(db), clock(clock), loops(std::move(loops)) {}

  Desktop& desktop;
  Database& db;
  const Clock& clock;
  const BackgroundLoops loops;
  // From the configuration.
  std::string identifier = "com.billowmere.app";
  bool has_default_window_icon = true;

  // Registered by setup; commands reach the handlers through `commands`.
  std::unique_ptr<PopupQueue> popup_queue;
  std::optional<CommandContext> commands;
};

using ContextBuilder = std::function<config::AppContext(const assets::AssetTable&)>;
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Builds the application context on a thread of its own with an 8 MiB stack
// and waits for it. A fatal error there (crash_hook has written the crash
// files) ends the process with status 101.
config::AppContext build_context_on_thread(const assets::AssetTable& assets,
                                           const ContextBuilder& build = config::build_app_context);

// The start-up hook; a failure is the failing step's error text.
Status setup(Application& app);

// The fatal error text of a failed setup.
std::string setup_failure_message(std::string_view error);

// One program per data folder: every start of the program holds this file
// beside the database, locked, for its whole life.
inline constexpr std::string_view kInstanceLockName = "billowmere.lock";
inline constexpr std::string_view kAlreadyRunning = "Billowmere is already running";

// How long a start that no running program took over waits for the lock: a
// program on its way out holds it while it finishes the commands asked
// before it decided to end.
inline constexpr std::chrono::milliseconds kInstanceLockWait{15000};

// Takes the lock beside the database, creating the folder when needed, trying
// again while another holds it until `wait` has passed (none: once). Fails
// when the folder is unknown or the file cannot be made.
Result<platform::FileLock> lock_data_folder(const std::string& identifier,
                                            std::chrono::milliseconds wait = std::chrono::milliseconds(0));

}  // namespace bm
