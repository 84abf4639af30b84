// The lock that keeps one program per data folder: exclusive between opens and
// processes, released however its holder ends, never held by a child, and
// taken beside the database.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/application.h"
#include "platform/file_lock.h"
#include "support/test_support.h"

extern char** environ;

namespace bm {
namespace {

using platform::FileLock;
using testing::TempFolders;

// One try on `file`: "held", "taken" or "failed: " and the error.
std::string try_take(const std::filesystem::path& file) {
  Result<FileLock> lock = FileLock::try_take(file);
  if (!lock) return "failed: " + lock.error();
  return lock->held() ? "held" : "taken";
}

// A child process that holds the lock on `file` until it is killed; answers
// its pid once the lock is held.
pid_t hold_in_child(const std::filesystem::path& file) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const Result<FileLock> lock = FileLock::try_take(file);
    const char state = lock && lock->held() ? 'H' : 'x';
    (void)!write(ready[1], &state, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char state = 0;
  const bool held = read(ready[0], &state, 1) == 1 && state == 'H';
  close(ready[0]);
  if (!held) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

TEST(FileLock, OneHolderAtATimeUntilItLetsGo) {
  TempFolders env;
  const auto file = env.tmp() / "x.lock";
  auto first = std::make_unique<Result<FileLock>>(FileLock::try_take(file));
  ASSERT_TRUE(*first) << first->error();
  ASSERT_TRUE((*first)->held());
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);  // the lock writes nothing into its file

  EXPECT_EQ(try_take(file), "taken");  // another open, the same process
  first.reset();
  EXPECT_EQ(try_take(file), "held");
}

TEST(FileLock, AnotherProcessHoldsItUntilItIsKilled) {
  TempFolders env;
  const auto file = env.tmp() / "x.lock";
  const pid_t holder = hold_in_child(file);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(try_take(file), "taken");
  kill(holder, SIGKILL);  // no clean-up runs: the system lets go
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(try_take(file), "held");
}

TEST(FileLock, AProgramStartedByTheHolderDoesNotKeepIt) {
  TempFolders env;
  const auto file = env.tmp() / "x.lock";
  auto lock = std::make_unique<Result<FileLock>>(FileLock::try_take(file));
  ASSERT_TRUE(*lock && (*lock)->held());
  pid_t child = 0;
  char sleep_arg[] = "sleep", seconds[] = "30";
  char* argv[] = {sleep_arg, seconds, nullptr};
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  lock.reset();
  EXPECT_EQ(try_take(file), "held");  // the child still runs
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// A start that waits for the lock: it takes it once the holder ends, and
// gives up at its bound while the holder lives on.
TEST(FileLock, TakingWithinAWaitTriesUntilTheHolderEndsOrTheWaitHasPassed) {
  struct Case {
    const char* what;
    bool holder;
    std::chrono::milliseconds holder_ends_after;  // never when zero
    std::chrono::milliseconds wait;
    const char* expected;
  } cases[] = {
      {"nobody holds it", false, {}, std::chrono::milliseconds(0), "held"},
      {"the holder ends within the wait", true, std::chrono::milliseconds(400), std::chrono::seconds(20), "held"},
      {"the holder lives past the wait", true, {}, std::chrono::milliseconds(400), "taken"},
  };
  for (const Case& c : cases) {
    TempFolders env;
    const auto file = env.tmp() / "x.lock";
    const pid_t holder = c.holder ? hold_in_child(file) : 0;
    ASSERT_GE(holder, 0) << c.what;
    std::thread ender;
    if (holder && c.holder_ends_after.count()) {
      ender = std::thread([&] {
        std::this_thread::sleep_for(c.holder_ends_after);
        kill(holder, SIGKILL);
      });
    }
    const auto asked = std::chrono::steady_clock::now();
    Result<FileLock> lock = FileLock::take_within(file, c.wait);
    const auto waited = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(lock) << c.what << ": " << lock.error();
    EXPECT_EQ(lock->held() ? "held" : "taken", std::string(c.expected)) << c.what;
    if (!lock->held()) {
      EXPECT_GE(waited, c.wait) << c.what;  // it did wait before it gave up
    }
    if (ender.joinable()) ender.join();
    if (holder) {
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
    }
  }
}

TEST(FileLock, AFileThatCannotBeMadeFailsWithTheReason) {
  TempFolders env;
  EXPECT_EQ(try_take(env.tmp() / "missing" / "x.lock"), "failed: No such file or directory");
}

TEST(DataFolderLock, LiesBesideTheDatabaseAndCreatesItsFolder) {
  TempFolders env;
  ASSERT_FALSE(std::filesystem::exists(env.app_data_dir()));
  const Result<FileLock> lock = lock_data_folder("com.billowmere.app");
  ASSERT_TRUE(lock) << lock.error();
  EXPECT_TRUE(lock->held());
  EXPECT_TRUE(std::filesystem::is_regular_file(env.app_data_dir() / "billowmere.lock"));
  const Result<FileLock> second = lock_data_folder("com.billowmere.app");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->held());
}

TEST(DataFolderLock, FailsWithTheFoldersErrorWhenThereIsNoFolderToLockIn) {
  TempFolders env;
  // A file where the folder should be.
  std::filesystem::create_directories(env.data_home());
  { std::FILE* f = std::fopen(env.app_data_dir().c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  EXPECT_EQ(lock_data_folder("com.billowmere.app").error(), "Not a directory");
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(lock_data_folder("com.billowmere.app").error(), "unknown path");
}

}  // namespace
}  // namespace bm
