#include "outlook/powershell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "outlook/text.h"
#include "platform/fd.h"
#include "platform/spawn.h"
#include "runtime/child_groups.h"
#include "text/utf8.h"

namespace bm {

namespace {

using Clock = std::chrono::steady_clock;
using platform::Fd;
constexpr auto kCheckInterval = std::chrono::milliseconds(200);
constexpr auto kExitGrace = std::chrono::milliseconds(200);

// Appends what is there without blocking past `until`; `eof` is set when the
// pipe has ended. Fails on a read error, and once the output has passed
// kMaxPowerShellOutput (reading no more than one byte past it).
Status read_some(int fd, std::string& buf, bool& eof, Clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  if (left < 0) left = 0;
  pollfd p{fd, POLLIN, 0};
  int rc = ::poll(&p, 1, static_cast<int>(left));
  if (rc < 0) return errno == EINTR ? Status() : Error{"cannot read the output of powershell"};
  if (rc == 0) return {};
  char chunk[65536];
  const std::size_t room = kMaxPowerShellOutput + 1 - std::min(buf.size(), kMaxPowerShellOutput);
  ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, room));
  if (n < 0) return errno == EINTR || errno == EAGAIN ? Status() : Error{"cannot read the output of powershell"};
  if (n == 0) eof = true;
  else buf.append(chunk, static_cast<std::size_t>(n));
  if (buf.size() > kMaxPowerShellOutput) return Error{"powershell printed more than 16 MiB"};
  return {};
}

void sleep_until(Clock::time_point t) {
  auto left = t - Clock::now();
  if (left > Clock::duration::zero()) {
    timespec ts{};
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
}

constexpr const char* kRunsEnded = "powershell runs have ended: the program is ending";

// A started script: however its run ends, an exception included, its group
// is killed and it is reaped.
class Script {
 public:
  Script(ChildGroupSlot& group, pid_t pid) : group_(group), pid_(pid) {}
  ~Script() { end(); }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  pid_t pid() const { return pid_; }

  // The child still exists as a zombie until reaped, so its pid stays
  // reserved and the group id cannot name another process meanwhile.
  void end() {
    if (pid_ <= 0) return;
    group_.forget();  // before the reap, which frees the pid
    ::kill(-pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  // Someone else reaped it: its pid is no longer ours to signal.
  void lost() {
    group_.forget();
    pid_ = -1;
  }

 private:
  ChildGroupSlot& group_;
  pid_t pid_;
};

}  // namespace

const std::string_view kOutlookTypeScript =
    "$c = Get-Process OUTLOOK -ErrorAction SilentlyContinue; $n = Get-Process olk -ErrorAction "
    "SilentlyContinue; if ($c) { \"classic\" } elseif ($n) { \"new\" } else { \"none\" }";

void end_powershell_runs() { end_child_groups(); }

Result<std::string> run_powershell(std::string_view script, std::chrono::milliseconds timeout) {
  // The place comes first: once the child runs, every end of the program
  // kills its group.
  ChildGroupSlot group;
  if (group.taken() == ChildGroupSlot::Taken::Ended) return Error{kRunsEnded};
  if (group.taken() == ChildGroupSlot::Taken::Full) return Error{"too many powershell runs at once"};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error{"cannot make the output pipe"};
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);

  // The spawn stays on this thread, which the child cannot outlive: every
  // way out of this call reaps it first, and the parent-death signal that
  // ends it with the program comes when this thread ends.
  Result<pid_t> started = platform::spawn_child(
      {"powershell", {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", std::string(script)},
       write_end.get()});
  write_end.reset();  // our copy; the pipe ends when every writer is gone
  if (!started) return Error{"cannot start powershell"};
  Script child(group, *started);
  const pid_t pid = child.pid();
  if (!group.hold(pid)) {  // the runs ended while this one started
    child.end();
    return Error{kRunsEnded};
  }

  const auto deadline = Clock::now() + timeout;
  std::string out;
  bool eof = false;
  auto next_check = Clock::now();
  for (;;) {
    if (Clock::now() >= next_check) {
      siginfo_t info{};
      int rc;
      do {
        rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
      } while (rc < 0 && errno == EINTR);
      // ECHILD: someone else reaped it.
      if (rc < 0) {
        child.lost();
        return Error{"powershell was reaped elsewhere"};
      }
      if (info.si_pid == pid) break;  // exited; still a zombie
      if (Clock::now() >= deadline) {
        child.end();
        return Error{"powershell timed out"};
      }
      next_check += kCheckInterval;
    }
    if (eof) {
      sleep_until(next_check);
    } else if (Status read = read_some(read_end.get(), out, eof, next_check); !read) {
      child.end();
      return read.take_error();
    }
  }

  // The rest of the output: what is in the pipe, and what comes within a
  // short grace. A descendant that keeps the pipe open holds the answer no
  // longer: what the script printed before it exited is its answer.
  // Past the grace, only what is already there is taken (a loaded machine
  // may have kept us from it), and nothing past the deadline.
  const auto grace_end = Clock::now() + kExitGrace;
  while (!eof) {
    const auto now = Clock::now();
    const bool in_grace = now < grace_end;
    if (!in_grace && now >= deadline) break;
    const std::size_t had = out.size();
    if (Status read = read_some(read_end.get(), out, eof, in_grace ? grace_end : now); !read) {
      child.end();
      return read.take_error();
    }
    if (!in_grace && out.size() == had) break;
  }
  // The script is done; whatever it left running in its group goes with it.
  child.end();
  // Ended from outside, it printed what it had when it was killed: no answer.
  if (child_groups_ended()) return Error{kRunsEnded};
  return text::repair_utf8(out, text::Repair::MaximalSubpart);
}

std::string outlook_type_of(std::string_view printed) {
  const std::string_view trimmed = outlook::trim_unicode(printed);
  // Lower-casing never makes a text shorter in characters, so only a text of
  // at most seven ("classic") can become one of the two words; a longer one
  // is "none" without lower-casing it.
  if (text::count_code_points(trimmed, 8) > 7) return "none";
  std::string word = outlook::lower_unicode(trimmed);
  if (word == "new") return "new";
  if (word == "classic") return "classic";
  return "none";
}

std::string get_outlook_type(std::chrono::milliseconds timeout) {
  // A run that fails reads as no output: no Outlook is running.
  return outlook_type_of(run_powershell(kOutlookTypeScript, timeout).value_or(std::string()));
}

}  // namespace bm
