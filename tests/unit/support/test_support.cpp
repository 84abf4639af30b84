/*
 * Sets up the process state the unit tests run in, and runs the command-line program as a child
 * process. The folder redirection changes this process's own environment, and run_cli copies that
 * environment into each child, so a child started while the folders are redirected sees the same
 * data and state folders. The child's standard input and both output streams go through pipes
 * served by one poll loop, so a child that writes a lot of output while its input is still pending
 * cannot stall the exchange.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "store/database.h"

// This process's environment, copied as the base of each child's environment in run_cli.
extern char** environ;

namespace bm::testing {

namespace {

// Index k pairs with folders[k] in the constructor: HOME with home(), XDG_DATA_HOME with
// data_home(), XDG_STATE_HOME with state_home(), TMPDIR with tmp().
constexpr const char* kFolderVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "TMPDIR"};

}  // namespace

TempFolders::TempFolders() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "bm-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so on success tmpl holds the path of the directory it
  // created.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
  root_ = tmpl;
  const std::filesystem::path folders[] = {home(), data_home(), state_home(), tmp()};
  for (std::size_t k = 0; k < std::size(kFolderVariables); ++k) {
    const char* old = getenv(kFolderVariables[k]);
    // An unset variable is saved as nullopt, so that the destructor unsets it instead of setting
    // it to an empty value.
    saved_.emplace_back(kFolderVariables[k], old ? std::optional<std::string>(old) : std::nullopt);
    std::filesystem::create_directories(folders[k]);
    setenv(kFolderVariables[k], folders[k].c_str(), 1);
  }
}

TempFolders::~TempFolders() {
  for (const auto& [name, value] : saved_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, ec);
}

void open_database(Database& db, const std::filesystem::path& folder) {
  Result<Connection> r = db::init(folder);
  if (!r) throw std::runtime_error("db::init failed: " + r.error());
  if (!db.set(std::move(r).value())) throw std::runtime_error("open_database: the Database was already set");
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

CliResult run_cli(const std::vector<std::string>& args, std::string_view input, const EnvChanges& env) {
  // The child's environment: ours with the changes applied.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string_view kv = *e;
    std::size_t eq = kv.find('=');
    // Entries without an '=' are dropped.
    if (eq != std::string_view::npos) vars[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  for (const auto& [name, value] : env) {
    if (value) vars[name] = *value;
    else vars.erase(name);
  }
  std::vector<std::string> env_text;
  for (const auto& [name, value] : vars) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  // envp and argv point into the strings of env_text and argv_text, so those vectors must not
  // change before posix_spawn.
  for (std::string& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text{BM_CLI_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the child except as the descriptors 0, 1 and 2 that dup2
  // gives it.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  // A child that stops reading must not kill us with SIGPIPE; it gets the
  // default disposition back.
  signal(SIGPIPE, SIG_IGN);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The parent closes the child's ends. If it kept the write ends open, its reads would never see
  // end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("posix_spawn " + argv_text[0] + ": " + std::strerror(rc));
  }

  CliResult result;
  int to_child = in_pipe[1];
  // Non-blocking, so a large input is written in parts as the child drains it, and the loop keeps
  // reading output in between.
  fcntl(to_child, F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  // With no input, standard input is closed at once and the child reads end of file at once.
  if (input.empty()) {
    close(to_child);
    to_child = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool out_open = true, err_open = true, timed_out = false;
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (to_child >= 0) fds[n++] = {to_child, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    // EINTR just goes round the loop again. Any other poll error ends the loop with the output
    // read so far.
    if (poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int k = 0; k < n; ++k) {
      if (!fds[k].revents) continue;
      if (fds[k].fd == to_child) {
        ssize_t w = write(to_child, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // Any write error other than EAGAIN counts the input as fully written. For example, EPIPE
        // from a child that closed its input is such an error, since SIGPIPE is ignored here.
        // Either case closes the pipe.
        if (w < 0 && errno != EAGAIN) written = input.size();
        if (written == input.size()) {
          close(to_child);
          to_child = -1;
        }
        continue;
      }
      char buf[8192];
      ssize_t r = read(fds[k].fd, buf, sizeof buf);
      bool is_out = fds[k].fd == out_pipe[0];
      // A read of 0 bytes (end of file), or an error other than EINTR, stops polling that stream.
      if (r > 0) {
        (is_out ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        (is_out ? out_open : err_open) = false;
      }
    }
  }
  if (to_child >= 0) close(to_child);
  close(out_pipe[0]);
  close(err_pipe[0]);
  // The child is killed only after the pipes are closed; the waitpid below then reaps it.
  if (timed_out) {
    kill(pid, SIGKILL);
    result.err += "\n[run_cli: killed after 60 s]";
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // When a signal ends the child, status stays -1 and only signal is set.
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace bm::testing
