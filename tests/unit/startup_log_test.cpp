/*
 * Tests the startup log: the stamped line format, the writer that each start empties, the free
 * function write_startup_log that appends to the same file, the fallback to a temporary folder
 * when no local data folder exists, and the refusal to follow links planted there. Each StartupLog
 * test runs inside the folders that TempFolders sets up. The format test pins the time zone
 * through ZoneGuard, so the expected stamps do not depend on the machine's zone.
 */
#include "runtime/startup_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "dates/clock.h"
#include "support/desktop_env.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace bm {
namespace {

// Sets TZ for its own lifetime and puts back the earlier value, or removes TZ if there was none;
// tzset after each change makes the C library read the zone again.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    const char* old = getenv("TZ");
    if (old) saved_ = old;
    // Kept apart from saved_ so that a TZ that was unset is told apart from one set to an empty
    // string.
    had_ = old != nullptr;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(StartupLogLine, LocalTimeWithMillisecondsThenTheMessage) {
  ZoneGuard zone("UTC0");
  using namespace std::chrono;
  // 2024-03-05 14:03:07.042 UTC
  FixedClock clock(TimePoint(seconds(1709647387) + milliseconds(42)));
  // 1709647387 s plus 42 ms is 14:03:07.042 in UTC.
  EXPECT_EQ(format_log_line(clock, "setup started"), "[14:03:07.042] setup started\n");
  // The line feed inside the message is written as it is: one stamp, then one closing line feed.
  EXPECT_EQ(format_log_line(clock, "two\nlines"), "[14:03:07.042] two\nlines\n");
  clock.set(TimePoint(seconds(1709596800)));  // midnight
  // Even an empty message gets the stamp, the space and the line feed.
  EXPECT_EQ(format_log_line(clock, ""), "[00:00:00.000] \n");
  // The guards nest: east is destroyed first and puts back UTC0, then zone puts back the caller's
  // TZ.
  ZoneGuard east("XXX-2");  // two hours east of UTC
  EXPECT_EQ(format_log_line(clock, "x"), "[02:00:00.000] x\n");
}

class StartupLog : public ::testing::Test {
 protected:
  testing::TempFolders env;
};

// A stamped line: hh:mm:ss.mmm in brackets, a space, then anything.
const std::regex kLine(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] .*)");

TEST_F(StartupLog, EachStartEmptiesTheFile) {
  {
    StartupLogWriter w;
    // The writer's lines vanish once the second writer opens, so constructing a writer truncates
    // the file.
    EXPECT_EQ(w.path(), (env.log_dir() / "startup.log"));
    w.line("setup started");
    w.line("first run");
  }
  StartupLogWriter second;
  second.line("setup started");
  write_startup_log("window event");
  EXPECT_EQ(testing::log_messages((env.log_dir() / "startup.log")), (std::vector<std::string>{"setup started", "window event"}));
  std::ifstream in((env.log_dir() / "startup.log"));
  for (std::string line; std::getline(in, line);) EXPECT_TRUE(std::regex_match(line, kLine)) << line;
}

TEST_F(StartupLog, AMessageWithALineFeedContinuesWithoutAStamp) {
  StartupLogWriter w;
  write_startup_log("one\ntwo");
  std::string text = testing::read_file((env.log_dir() / "startup.log"));
  // 15 is the 14-character stamp plus its space; 8 is "one\ntwo\n".
  ASSERT_EQ(text.size(), 15u + 8u);
  EXPECT_EQ(text.substr(14), " one\ntwo\n");
}

TEST_F(StartupLog, WriteStartupLogNeedsTheFolderAndRecreatesADeletedFile) {
  write_startup_log("lost");
  // Called before any writer exists, write_startup_log finds no folder and creates none.
  EXPECT_FALSE(fs::exists(env.state_home() / "Billowmere"));  // the folder is not created here

  StartupLogWriter w;
  w.line("setup started");
  fs::remove((env.log_dir() / "startup.log"));
  // The deleted file is made again, holding only this line.
  write_startup_log("after delete");
  EXPECT_EQ(testing::log_messages((env.log_dir() / "startup.log")), (std::vector<std::string>{"after delete"}));
}

TEST_F(StartupLog, WithoutLocalDataSetupWritesToTheTemporaryFolderOnly) {
  unsetenv("XDG_STATE_HOME");
  // With neither variable set there is no local data folder, so the writer falls back to the
  // temporary folder.
  unsetenv("HOME");
  StartupLogWriter w;
  fs::path file = env.tmp() / "Billowmere" / "startup.log";
  EXPECT_EQ(w.path(), file);
  w.line("setup started");
  write_startup_log("window event");  // dropped: no local data folder
  w.line("db init OK");
  EXPECT_EQ(testing::log_messages(file), (std::vector<std::string>{"setup started", "db init OK"}));

  struct stat st{};
  ASSERT_EQ(stat(file.parent_path().c_str(), &st), 0);
  // The fallback folder is private to the user (0700) and the file is readable only by the user
  // (0600).
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  StartupLogWriter again;  // a second start empties the fallback too
  again.line("setup started");
  EXPECT_EQ(testing::log_messages(file), (std::vector<std::string>{"setup started"}));
}

TEST_F(StartupLog, PlantedLinksInTheTemporaryFolderAreNotFollowed) {
  unsetenv("XDG_STATE_HOME");
  unsetenv("HOME");
  // The folder itself is a link to somewhere else.
  fs::path elsewhere = env.root() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "startup.log") << "keep me";
  // The expected folder name is a link to a folder outside the temporary one.
  fs::create_directory_symlink(elsewhere, env.tmp() / "Billowmere");
  {
    StartupLogWriter w;
    w.line("setup started");
  }
  // The writer neither wrote through the link nor emptied the file behind it.
  EXPECT_EQ(testing::read_file(elsewhere / "startup.log"), "keep me");

  // The folder is ours but the file is a link.
  fs::remove(env.tmp() / "Billowmere");
  fs::create_directory(env.tmp() / "Billowmere");
  fs::path victim = env.root() / "victim";
  std::ofstream(victim) << "precious";
  fs::create_symlink(victim, env.tmp() / "Billowmere" / "startup.log");
  StartupLogWriter w;
  w.line("setup started");
  // The link target keeps its content after the writer opens and writes.
  EXPECT_EQ(testing::read_file(victim), "precious");
}

}  // namespace
}  // namespace bm
