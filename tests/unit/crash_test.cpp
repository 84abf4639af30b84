/*
 * Exercises the fatal-error path: crash_text builds a report, and crash_hook writes it twice. One
 * copy goes to a Billowmere folder under the state home and the other to a temporary file with
 * mode 0600. fatal and uncaught exceptions both reach that hook. The CrashFiles fixture's
 * TempFolders supplies the state home and temporary folder that the expected paths are built from.
 * Tests cover how the hook treats files in its way (links, pipes, other users' files) and that
 * concurrent calls never interleave. fatal must throw FatalUnwind inside a FatalUnwindScope and
 * exit with kFatalExitStatus outside one. An ending process must also end running PowerShell
 * scripts.
 */
#include "runtime/crash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "outlook/powershell.h"
#include "support/fake_powershell.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace bm {
namespace {

// Writes the text as raw bytes and truncates any existing file, so a seeded file holds exactly
// that content.
void spit(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// One crash_text case: the location, an optional message and the exact report expected.
struct TextCase {
  const char* file;
  unsigned line, column;
  const char* message;  // nullptr: no message
  const char* expected;
};

TEST(CrashText, Forms) {
  // A report is the header line, then "panicked at file:line:column". With a message, a colon and
  // newline come before it and one newline after. A message that already ends in a newline, or an
  // empty one, still gets that newline, as the third and fourth cases show.
  const TextCase cases[] = {
      {"src/db.cpp", 12, 34, "DB not initialized", "Billowmere panic:\npanicked at src/db.cpp:12:34:\nDB not initialized\n"},
      {"a.cpp", 1, 2, nullptr, "Billowmere panic:\npanicked at a.cpp:1:2\n"},
      {"a.cpp", 7, 9, "two\nlines\n", "Billowmere panic:\npanicked at a.cpp:7:9:\ntwo\nlines\n\n"},
      {"a.cpp", 3, 4, "", "Billowmere panic:\npanicked at a.cpp:3:4:\n\n"},
  };
  for (const TextCase& c : cases) {
    // The message is kept in a std::string so its address can be passed; nullptr stands for no
    // message.
    std::string msg = c.message ? c.message : "";
    EXPECT_EQ(crash_text(c.file, c.line, c.column, c.message ? &msg : nullptr), c.expected);
  }
}

class CrashFiles : public ::testing::Test {
 protected:
  testing::TempFolders env;
  // The expected paths are built from the fixture's folders, not from fixed locations.
  fs::path local_file() const { return env.state_home() / "Billowmere" / "crash.txt"; }
  fs::path temp_file() const { return env.tmp() / "billowmere_crash.txt"; }
};

TEST_F(CrashFiles, WritesBothAndCreatesTheLocalFolder) {
  // The folder must be absent beforehand, so the test shows that the hook creates it.
  ASSERT_FALSE(fs::exists(env.state_home() / "Billowmere"));
  std::string msg = "boom";
  crash_hook("x.cpp", 5, 6, &msg);
  EXPECT_EQ(testing::read_file(local_file()), crash_text("x.cpp", 5, 6, &msg));
  EXPECT_EQ(testing::read_file(temp_file()), crash_text("x.cpp", 5, 6, &msg));
  struct stat st{};
  ASSERT_EQ(stat(temp_file().c_str(), &st), 0);
  // Only the permission bits are compared: the temporary copy must be readable and writable by its
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CrashFiles, LocalDataUnsetOrInvalidWritesOnlyTheTemporaryCopy) {
  // Unset and invalid values both leave the hook without a usable local path. It must still write
  // the temporary copy and create nothing under the fixture's state home.
  for (bool invalid : {false, true}) {
    if (invalid) {
      setenv("XDG_STATE_HOME", "/tmp/\xff\xfe", 1);
      setenv("HOME", "/tmp/\xc0\xaf", 1);
    } else {
      unsetenv("XDG_STATE_HOME");
      unsetenv("HOME");
    }
    // Removing the copy first makes each round prove its own write.
    fs::remove(temp_file());
    crash_hook("y.cpp", 1, 1, nullptr);
    // With a null message the report ends right after the location.
    EXPECT_EQ(testing::read_file(temp_file()), "Billowmere panic:\npanicked at y.cpp:1:1\n");
    EXPECT_FALSE(fs::exists(env.state_home() / "Billowmere"));
  }
}

TEST_F(CrashFiles, ALongerOldFileIsReplacedWhole) {
  fs::create_directories(env.state_home() / "Billowmere");
  // The old 5000-byte content is longer than any report here, so leftover bytes would show if a
  // write did not truncate. The second call also replaces the first report.
  std::string old(5000, 'x');
  spit(local_file(), old);
  spit(temp_file(), old);
  std::string first = "first", second = "second";
  crash_hook("a.cpp", 1, 1, &first);
  crash_hook("b.cpp", 2, 2, &second);
  EXPECT_EQ(testing::read_file(local_file()), crash_text("b.cpp", 2, 2, &second));
  EXPECT_EQ(testing::read_file(temp_file()), crash_text("b.cpp", 2, 2, &second));
}

TEST_F(CrashFiles, AnOlderTemporaryCopyOfOursBecomesPrivate) {
  spit(temp_file(), "old");
  // 0644 lets others read the file; after the hook its mode must be 0600.
  ASSERT_EQ(chmod(temp_file().c_str(), 0644), 0);
  std::string msg = "m";
  crash_hook("g.cpp", 7, 7, &msg);
  EXPECT_EQ(testing::read_file(temp_file()), crash_text("g.cpp", 7, 7, &msg));
  struct stat st{};
  ASSERT_EQ(stat(temp_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CrashFiles, ALocalFailureDoesNotStopTheTemporaryCopy) {
  // "Billowmere" is a file, so the local folder cannot be made.
  spit(env.state_home() / "Billowmere", "in the way");
  std::string msg = "still written";
  crash_hook("c.cpp", 3, 3, &msg);
  // The file in the way is left as it was.
  EXPECT_EQ(testing::read_file(env.state_home() / "Billowmere"), "in the way");
  EXPECT_EQ(testing::read_file(temp_file()), crash_text("c.cpp", 3, 3, &msg));
}

TEST_F(CrashFiles, APlantedLinkInTheTemporaryFolderIsNotFollowed) {
  fs::path victim = env.root() / "victim.txt";
  spit(victim, "precious");
  // The temporary path is a symbolic link to another file. The hook must neither write through it
  // nor replace the link.
  fs::create_symlink(victim, temp_file());
  std::string msg = "m";
  crash_hook("d.cpp", 4, 4, &msg);
  EXPECT_EQ(testing::read_file(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(temp_file()));
  EXPECT_EQ(testing::read_file(local_file()), crash_text("d.cpp", 4, 4, &msg));  // the local copy is unaffected

  // A dangling link is not created through either.
  fs::remove(temp_file());
  fs::path nowhere = env.root() / "nowhere.txt";
  // This link points at a path that does not exist, and opening through it must not create that
  // target.
  fs::create_symlink(nowhere, temp_file());
  crash_hook("d.cpp", 4, 4, &msg);
  EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(CrashFiles, APlantedPipeOrHardLinkIsLeftAlone) {
  // A FIFO sits at the temporary path; an open that waited for a reader would hang the test.
  ASSERT_EQ(mkfifo(temp_file().c_str(), 0666), 0);
  std::string msg = "m";
  crash_hook("e.cpp", 5, 5, &msg);  // must not block on the pipe
  EXPECT_TRUE(fs::is_fifo(temp_file()));

  fs::remove(temp_file());
  fs::path other = env.root() / "other.txt";
  spit(other, "linked");
  // The hard link gives other.txt a second name at the temporary path, and that shared content
  // must stay as it was.
  fs::create_hard_link(other, temp_file());
  crash_hook("e.cpp", 5, 5, &msg);
  EXPECT_EQ(testing::read_file(other), "linked");
}

TEST_F(CrashFiles, AFileOfAnotherUserIsLeftAlone) {
  // Changing a file's owner needs root, so other users skip this test.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  spit(temp_file(), "theirs");
  // After chown the file belongs to another user, and the hook must not rewrite it.
  ASSERT_EQ(chown(temp_file().c_str(), 65534, 65534), 0);
  std::string msg = "m";
  crash_hook("f.cpp", 6, 6, &msg);
  EXPECT_EQ(testing::read_file(temp_file()), "theirs");
}

TEST_F(CrashFiles, ConcurrentFatalErrorsNeverMixTheirTexts) {
  // Long messages of different sizes make an interleaved or partly overwritten file show up as
  // neither report.
  std::string a(20000, 'a'), b(30000, 'b');
  const std::string ta = crash_text("t.cpp", 1, 1, &a), tb = crash_text("t.cpp", 2, 2, &b);
  for (int round = 0; round < 20; ++round) {
    std::thread t1([&] { crash_hook("t.cpp", 1, 1, &a); });
    std::thread t2([&] { crash_hook("t.cpp", 2, 2, &b); });
    t1.join();
    t2.join();
    // After both threads finish, each file must hold one whole report from either thread; twenty
    // rounds give the race several chances.
    for (const fs::path& p : {local_file(), temp_file()}) {
      std::string got = testing::read_file(p);
      ASSERT_TRUE(got == ta || got == tb) << p << " holds a mixed text of " << got.size() << " bytes";
    }
  }
}

TEST_F(CrashFiles, FatalInsideAScopeThrowsAfterWritingTheFiles) {
  // Inside the scope, fatal writes both files and then throws FatalUnwind instead of ending the
  // process.
  FatalUnwindScope scope;
  unsigned line = 0;
  try {
    // The line of the fatal call, one below, is recorded so the report's location can be matched
    // against it.
    line = __LINE__ + 1;
    fatal("DB not initialized");
    FAIL() << "fatal returned";
  } catch (const FatalUnwind& u) {
    ASSERT_TRUE(u.message.has_value());
    EXPECT_EQ(*u.message, "DB not initialized");
  }
  std::string text = testing::read_file(temp_file());
  EXPECT_EQ(text.rfind("Billowmere panic:\npanicked at ", 0), 0u) << text;
  // Only the file name and line are matched; the column is not checked.
  EXPECT_NE(text.find("crash_test.cpp:" + std::to_string(line) + ":"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(":\nDB not initialized\n")) << text;
  EXPECT_EQ(testing::read_file(local_file()), text);

  try {
    // fatal_without_message throws a FatalUnwind whose message is empty.
    fatal_without_message();
  } catch (const FatalUnwind& u) {
    EXPECT_FALSE(u.message.has_value());
  }
  text = testing::read_file(temp_file());
  // Two newlines are the header and the location line, with no message part.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

TEST_F(CrashFiles, TheScopeEndsWithItsThreadAndNests) {
  {
    FatalUnwindScope outer;
    { FatalUnwindScope inner; }
    EXPECT_THROW(fatal("still unwinding"), FatalUnwind);
  }
  // Another thread is not in a scope.
  EXPECT_EXIT(
      {
        FatalUnwindScope here;
        std::thread([] { fatal("on a plain thread"); }).join();
      },
      ::testing::ExitedWithCode(kFatalExitStatus), "");
  // The scope belongs to the thread that made it. fatal on a new thread therefore exits the
  // death-test child with kFatalExitStatus, and its report in the shared temporary file is read
  // back here.
  EXPECT_NE(testing::read_file(temp_file()).find("on a plain thread"), std::string::npos);
}

TEST_F(CrashFiles, FatalOutsideAScopeEndsTheProcess) {
  // Without a scope, fatal writes the report and then exits with kFatalExitStatus.
  EXPECT_EXIT(fatal("the end"), ::testing::ExitedWithCode(kFatalExitStatus), "");
  EXPECT_NE(testing::read_file(temp_file()).find(":\nthe end\n"), std::string::npos);
}

TEST_F(CrashFiles, AnUncaughtExceptionReachesTheHook) {
  EXPECT_EXIT(
      {
        install_crash_hook();
        std::thread([] { throw std::runtime_error("escaped"); }).join();
      },
      ::testing::ExitedWithCode(kFatalExitStatus), "");
  std::string text = testing::read_file(temp_file());
  EXPECT_EQ(text.rfind("Billowmere panic:\npanicked at ", 0), 0u);
  // An exception escaping a thread leads to std::terminate; with install_crash_hook called, the
  // report carries the exception's message.
  EXPECT_NE(text.find(":\nescaped\n"), std::string::npos) << text;

  // A bare std::terminate has no exception to describe, so the report has no message part.
  EXPECT_EXIT(
      {
        install_crash_hook();
        std::terminate();
      },
      ::testing::ExitedWithCode(kFatalExitStatus), "");
  text = testing::read_file(temp_file());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;  // no message
}

// A fatal error that ends the process ends the running scripts first: the
// script and what it left in its group, which the kernel's parent-death
// signal alone would leave running.
TEST_F(CrashFiles, AFatalErrorThatEndsTheProcessEndsTheRunningScripts) {
  // Each case is one way for the program to end fatally, held as a plain function pointer.
  struct Case {
    const char* what;
    void (*end)();
  } cases[] = {
      {"a fatal error", [] { fatal("while a script runs"); }},
      {"an uncaught exception", [] {
         install_crash_hook();
         std::terminate();
       }},
  };
  for (const Case& c : cases) {
    testing::FakePowerShell ps;
    // The played script leaves a process in its group and sleeps for an hour, so only an active
    // kill ends them while the test runs.
    ps.play(R"({"group_child":3600,"sleep":3600})");
    // A program of its own. Not a death test: a script that outlived it
    // would hold the death test's pipe open.
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      // The script runs on a detached thread with an hour's timeout, so only the fatal end can
      // stop it during the test.
      std::thread([] { (void)run_powershell("x", std::chrono::hours(1)); }).detach();
      // The child waits until the fake records that the script started, then ends itself by the
      // case's path.
      if (ps.wait_for_record()) c.end();
      std::_Exit(2);  // the script never started
    }
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    // Exit status 2 means the script never started; only kFatalExitStatus passes.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kFatalExitStatus) << c.what << ": " << status;
    std::optional<json::Value> info = ps.wait_for_record();
    ASSERT_TRUE(info) << c.what;
    for (const char* key : {"pid", "group_child"}) {
      // The record holds the script's pid and its group child's pid, and both must be gone once
      // the program has exited.
      const long pid = static_cast<long>(info->find(key)->u());
      EXPECT_TRUE(testing::process_gone(pid)) << c.what << ": " << key;
      kill(static_cast<pid_t>(pid), SIGKILL);  // a failed case leaves no sleeper behind
    }
  }
}

}  // namespace
}  // namespace bm
