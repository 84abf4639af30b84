#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fd.h"

extern char** environ;

namespace bm::platform {

namespace {

// Where execvp would look for `program`, in its order.
std::vector<std::string> path_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/bin:/usr/bin";  // the C library's default
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out.push_back(dir.empty() ? program : dir + "/" + program);  // an empty entry is the working directory
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// What the child needs, all made before the fork: between fork and exec
// only async-signal-safe calls are allowed (no allocation).
struct ChildPlan {
  pid_t parent;
  int stdout_fd;
  int report_fd;  // close-on-exec: the exec closes it, a failure writes its errno
  char* const* argv;
  const char* const* paths;
  std::size_t path_count;
  char* const* envp;
};

// A descriptor above the three standard ones, so that placing those cannot
// overwrite it; -1 when none can be had.
int above_stdio(int fd) { return fd > STDERR_FILENO ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1); }

[[noreturn]] void fail_in_child(int report_fd, int error) {
  (void)!::write(report_fd, &error, sizeof error);  // nothing more can be done about a failed report
  ::_exit(127);
}

[[noreturn]] void run_child(const ChildPlan& plan) {
  int report = above_stdio(plan.report_fd);
  if (report < 0) ::_exit(127);
  // Ends with the thread that forked it; if that one is already gone (the
  // program died since the fork), the signal will never come: go now.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(report, errno);
  if (::getppid() != plan.parent) ::_exit(127);
  if (::setpgid(0, 0) != 0) fail_in_child(report, errno);

  const int out = above_stdio(plan.stdout_fd);
  if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) fail_in_child(report, errno);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) fail_in_child(report, errno);
  if (null == STDERR_FILENO ? ::fcntl(null, F_SETFD, 0) < 0 : ::dup2(null, STDERR_FILENO) < 0)
    fail_in_child(report, errno);

  // An ignored signal stays ignored across exec, a blocked one blocked: the
  // script gets the defaults. Handlers go with the exec anyway.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) (void)::sigaction(sig, &dfl, nullptr);  // the C library keeps its own
  }
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);  // cannot fail with a valid set

  // execvp, without its allocations: a denied candidate is remembered and
  // the search goes on; one that is not there is passed over.
  bool denied = false;
  int error = ENOENT;
  for (std::size_t i = 0; i < plan.path_count; ++i) {
    ::execve(plan.paths[i], plan.argv, plan.envp);
    error = errno;
    if (error == EACCES) {
      denied = true;
    } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV && error != ETIMEDOUT) {
      break;
    }
  }
  fail_in_child(report, denied ? EACCES : error);
}

}  // namespace

Result<pid_t> spawn_child(const ChildLaunch& launch) {
  const std::string failed = "cannot start " + launch.program;
  std::vector<std::string> candidates = path_candidates(launch.program);
  std::vector<const char*> paths;
  for (const std::string& c : candidates) paths.push_back(c.c_str());
  std::vector<std::string> arg_texts;
  arg_texts.reserve(launch.args.size() + 1);
  arg_texts.push_back(launch.program);
  arg_texts.insert(arg_texts.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& a : arg_texts) argv.push_back(a.data());
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Error{failed + ": " + std::strerror(errno)};
  Fd report_read(report[0]);
  Fd report_write(report[1]);

  const ChildPlan plan{::getpid(), launch.stdout_fd, report_write.get(), argv.data(), paths.data(), paths.size(),
                       environ};
  // Blocked until the child has set every signal to its default: a handler
  // of ours must never run in it.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) run_child(plan);
  const int fork_error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return Error{failed + ": " + std::strerror(fork_error)};

  report_write.reset();
  int child_error = 0;
  ssize_t n;
  do {
    n = ::read(report_read.get(), &child_error, sizeof child_error);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return pid;  // the exec closed the report: it runs

  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof child_error)) return Error{failed};
  return Error{failed + ": " + std::strerror(child_error)};
}

}  // namespace bm::platform
