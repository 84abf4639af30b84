#include "runtime/crash.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/folders.h"
#include "platform/private_file.h"
#include "runtime/child_groups.h"

namespace bm {

namespace {

thread_local bool t_unwinds = false;

// Two fatal errors at once must not interleave their texts in one file.
std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

// Neither copy can report a failure: the crash hook never fails.
void write_local_copy(const std::string& text) {
  auto local = platform::local_data_dir();
  if (!local) return;
  std::filesystem::path dir = *local / "Billowmere";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (Result<platform::Fd> fd = platform::open_for_writing(dir / "crash.txt", false))
    (void)platform::write_all(fd->get(), text);
}

// The temporary folder is shared with other users: never follow a link there,
// never empty a file that is not ours.
void write_temp_copy(const std::string& text) {
  std::filesystem::path file = platform::temp_dir() / "billowmere_crash.txt";
  if (Result<platform::Fd> fd = platform::open_private_file(AT_FDCWD, file, false))
    (void)platform::write_all(fd->get(), text);
}

[[noreturn]] void raise(std::optional<std::string> message, const std::source_location& where) {
  crash_hook(where.file_name(), where.line(), where.column(), message ? &*message : nullptr);
  if (t_unwinds) throw FatalUnwind{std::move(message)};
  end_child_groups();  // the process ends here: no script outlives it
  std::_Exit(kFatalExitStatus);
}

[[noreturn]] void on_terminate() {
  std::optional<std::string> message;
  bool reported = false;
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const FatalUnwind&) {
      reported = true;  // crash_hook has seen it where it was raised
    } catch (const std::exception& ex) {
      message = ex.what();
    } catch (...) {
    }
  }
  if (!reported) {
    auto where = std::source_location::current();
    crash_hook(where.file_name(), where.line(), where.column(), message ? &*message : nullptr);
  }
  end_child_groups();
  std::_Exit(kFatalExitStatus);
}

}  // namespace

std::string crash_text(std::string_view file, unsigned line, unsigned column, const std::string* message) {
  std::string t = "Billowmere panic:\npanicked at ";
  t += file;
  t += ':';
  t += std::to_string(line);
  t += ':';
  t += std::to_string(column);
  if (message) {
    t += ":\n";
    t += *message;
  }
  t += '\n';
  return t;
}

void crash_hook(std::string_view file, unsigned line, unsigned column, const std::string* message) {
  try {
    std::string text = crash_text(file, line, column, message);
    std::lock_guard<std::mutex> g(hook_mutex());
    // Each copy on its own: a failure on the first never stops the second.
    try {
      write_local_copy(text);
    } catch (...) {
    }
    try {
      write_temp_copy(text);
    } catch (...) {
    }
  } catch (...) {
  }
}

FatalUnwindScope::FatalUnwindScope() : previous_(t_unwinds) { t_unwinds = true; }
FatalUnwindScope::~FatalUnwindScope() { t_unwinds = previous_; }

void fatal(std::string message, std::source_location where) { raise(std::move(message), where); }

void fatal_without_message(std::source_location where) { raise(std::nullopt, where); }

bool run_until_fatal(const std::function<void()>& fn) {
  FatalUnwindScope unwind;
  try {
    try {
      fn();
      return true;
    } catch (const FatalUnwind&) {
      throw;
    } catch (abi::__forced_unwind&) {
      throw;  // thread cancellation must finish its unwinding
    } catch (const std::exception& e) {
      fatal(e.what());
    } catch (...) {
      fatal_without_message();
    }
  } catch (const FatalUnwind&) {
    // crash_hook has written the crash files.
  }
  return false;
}

void install_crash_hook() { std::set_terminate(on_terminate); }

}  // namespace bm
