// Fatal errors: every one goes through crash_hook, then ends the work of the
// thread it was raised on (a background task ends; elsewhere the process ends).
#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace bm {

// Writes the crash text to "crash.txt" (local data folder) and to
// "billowmere_crash.txt" (temporary folder). Never fails, never raises.
void crash_hook(std::string_view file, unsigned line, unsigned column, const std::string* message);

// The crash text exactly as written to both files.
std::string crash_text(std::string_view file, unsigned line, unsigned column, const std::string* message);

// Thrown on threads that end their own work on a fatal error (background
// tasks, the context thread, tests); never caught by ordinary code.
struct FatalUnwind {
  std::optional<std::string> message;
};

// Marks the current thread as one whose fatal errors unwind (throw FatalUnwind)
// instead of ending the process. Used by background tasks and tests.
class FatalUnwindScope {
 public:
  FatalUnwindScope();
  ~FatalUnwindScope();
  FatalUnwindScope(const FatalUnwindScope&) = delete;
  FatalUnwindScope& operator=(const FatalUnwindScope&) = delete;

 private:
  bool previous_;
};

// Runs fn on this thread with its fatal errors unwinding; an exception that
// escapes fn is a fatal error too (crash_hook gets its text). Answers false
// when a fatal error ended fn.
bool run_until_fatal(const std::function<void()>& fn);

// The exit status of a process that a fatal error ends (also the status of a
// failed application build).
inline constexpr int kFatalExitStatus = 101;

[[noreturn]] void fatal(std::string message, std::source_location where = std::source_location::current());
[[noreturn]] void fatal_without_message(std::source_location where = std::source_location::current());

// Installs crash_hook for uncaught exceptions and std::terminate.
void install_crash_hook();

}  // namespace bm
