/*
 * Tests the application's start-up through setup() against the FaultyDesktop fake, the database
 * and TempFolders, checking the startup log lines, what the desktop was asked to create and which
 * background loops ran. Each Setup test gets a fresh fixture whose two loops only record their
 * name and the context they were handed, so a test can see whether start-up reached them and with
 * what. Failure cases inject errors into the desktop fake, the environment variables or the data
 * folder, then check where start-up stopped and what was left untouched. The last tests build the
 * application context on a thread of its own and check that a failed build ends the process with
 * status 101.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "dates/clock.h"
#include "fakes/poison.h"
#include "runtime/crash.h"
#include "store/database.h"
#include "support/desktop_env.h"
#include "support/test_support.h"

namespace bm {
namespace {

using testing::TempFolders;
using testing::FaultyDesktop;
using testing::log_messages;
using Lines = std::vector<std::string>;

class Setup : public ::testing::Test {
 protected:
  // The loops are listed reminder first, then email; ANormalStart expects them started in that
  // order, both with the application's command context.
  Setup()
      : app(desktop, db, clock,
            BackgroundLoops{
                [this](CommandContext& ctx) { started.push_back("reminder"); started_ctx.push_back(&ctx); },
                [this](CommandContext& ctx) { started.push_back("email"); started_ctx.push_back(&ctx); }}) {}
  // Reads startup.log from the log folder; tests that unset the state folder read from the
  // temporary folder instead.
  Lines log() const { return log_messages((env.log_dir() / "startup.log")); }

  // Members are built in declaration order, so desktop, db and clock exist before app takes
  // references to them; started and started_ctx come after app, which works because the loops run
  // only inside setup().
  TempFolders env;
  FaultyDesktop desktop;
  Database db;
  SystemClock clock;
  Application app;
  Lines started;
  std::vector<CommandContext*> started_ctx;
};

// Six lines is the full success path; the queue starts empty and the command context shares the
// same queue and database the application holds.
TEST_F(Setup, ANormalStartWritesExactlySixLinesAndSetsEverythingUp) {
  ASSERT_EQ(setup(app).error(), "");
  EXPECT_EQ(log(), (Lines{"setup started", "app_data_dir = " + env.app_data_dir().string(), "db init OK", "tray OK",
                          "popup window OK", "background started \u2014 setup complete"}));
  EXPECT_TRUE(db.is_set());
  EXPECT_TRUE(std::filesystem::exists(env.app_data_dir() / "billowmere.db"));
  ASSERT_TRUE(app.popup_queue);
  EXPECT_EQ(fakes::queued(*app.popup_queue), 0u);
  ASSERT_TRUE(app.commands);
  EXPECT_EQ(&app.commands->popup_queue, app.popup_queue.get());
  EXPECT_EQ(&app.commands->db, &db);
  EXPECT_EQ(started, (Lines{"reminder", "email"}));
  // Both loops receive the one context stored in app.commands, not copies of it.
  EXPECT_EQ(started_ctx, (std::vector<CommandContext*>{&*app.commands, &*app.commands}));
  EXPECT_EQ(desktop.trace, (Lines{"tray Billowmere", "window email-popup /popup"}));
}

TEST_F(Setup, TheTrayGetsOpenSeparatorQuit) {
  ASSERT_EQ(setup(app).error(), "");
  ASSERT_EQ(desktop.tray_items.size(), 3u);
  EXPECT_EQ(desktop.tray_items[0].label, "Open Billowmere");
  // The middle entry is the separator, recognised by its empty id.
  EXPECT_EQ(desktop.tray_items[1].id, "");
  EXPECT_EQ(desktop.tray_items[2].label, "Quit");
}

TEST_F(Setup, ThePromptWindowIsHiddenUndecoratedFixedOnTopAndOutOfTheTaskbar) {
  ASSERT_EQ(setup(app).error(), "");
  ASSERT_EQ(desktop.windows.size(), 1u);
  const NewWindow& w = desktop.windows[0];
  EXPECT_EQ(w.label, "email-popup");
  EXPECT_EQ(w.title, "Billowmere");
  EXPECT_EQ(w.page, "/popup");
  EXPECT_EQ(w.width, 320);
  EXPECT_EQ(w.height, 230);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.resizable);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_TRUE(w.skip_taskbar);
}

// The old file held two lines; exactly six afterwards shows the log is rewritten from scratch on
// each start, not appended to.
TEST_F(Setup, TheLinesOfThePreviousRunAreGone) {
  std::filesystem::create_directories(env.log_dir());
  std::ofstream((env.log_dir() / "startup.log")) << "[01:02:03.004] from before\nmore\n";
  ASSERT_EQ(setup(app).error(), "");
  Lines lines = log();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines.front(), "setup started");
}

// A default such as work_end = "17:00" must already be present right after database init, before
// any settings command runs.
TEST_F(Setup, TheSettingsDefaultsAreInTheNewDatabase) {
  ASSERT_EQ(setup(app).error(), "");
  auto guard = db.lock();
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(guard.conn(), "SELECT value FROM app_settings WHERE key = 'work_end'", -1, &stmt,
                               nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "17:00");
  sqlite3_finalize(stmt);
}

// With neither XDG_DATA_HOME nor HOME the data folder cannot be resolved, so start-up stops after
// two lines, before the database, tray, window or loops.
TEST_F(Setup, AnUnknownRoamingFolderEndsStartUpWithUnknownPath) {
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(setup(app).error(), "unknown path");
  EXPECT_EQ(log(), (Lines{"setup started", "app_data_dir FAILED: unknown path"}));
  EXPECT_FALSE(db.is_set());
  EXPECT_TRUE(desktop.trace.empty());
  EXPECT_TRUE(started.empty());
}

// 4096 bytes of 'x' make SQLite reject the file; its message is passed through unchanged and
// start-up stops before the command context is built.
TEST_F(Setup, AFileThatIsNoDatabaseEndsStartUpBeforeTheTray) {
  std::filesystem::create_directories(env.app_data_dir());
  std::ofstream(env.app_data_dir() / "billowmere.db") << std::string(4096, 'x');
  std::string error = setup(app).error();
  EXPECT_EQ(error, "file is not a database");
  EXPECT_EQ(log(), (Lines{"setup started", "app_data_dir = " + env.app_data_dir().string(), "db::init FAILED: " + error}));
  EXPECT_FALSE(db.is_set());
  EXPECT_TRUE(desktop.trace.empty());
  EXPECT_FALSE(app.commands);
}

// Four lines: the three success lines, then the tray failure in place of "tray OK"; no window is
// created and no loop starts.
TEST_F(Setup, ATrayFailureEndsStartUpWithItsText) {
  desktop.tray_error = "no notification area";
  EXPECT_EQ(setup(app).error(), "no notification area");
  Lines lines = log();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "tray setup FAILED: no notification area");
  EXPECT_TRUE(desktop.windows.empty());
  EXPECT_TRUE(started.empty());
}

// Each tray note is logged with a "tray icon: " prefix ahead of "tray OK", giving eight lines, and
// start-up still completes.
TEST_F(Setup, WhatTheTraysIconHadToDoWithoutIsLoggedAndStartUpGoesOn) {
  desktop.tray_notes = {"cannot create the icon folder /c/billowmere: Not a directory",
                        "written to /t/billowmere-1/tray-icon.png instead"};
  ASSERT_EQ(setup(app).error(), "");
  EXPECT_EQ(log(), (Lines{"setup started", "app_data_dir = " + env.app_data_dir().string(), "db init OK",
                          "tray icon: cannot create the icon folder /c/billowmere: Not a directory",
                          "tray icon: written to /t/billowmere-1/tray-icon.png instead", "tray OK",
                          "popup window OK", "background started \u2014 setup complete"}));
  EXPECT_EQ(started, (Lines{"reminder", "email"}));
}

TEST_F(Setup, APromptWindowFailureIsLoggedAndStartUpGoesOn) {
  desktop.window_error = "cannot create window";
  ASSERT_EQ(setup(app).error(), "");
  Lines lines = log();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], "popup window FAILED: cannot create window");
  EXPECT_EQ(lines[5], "background started \u2014 setup complete");
  EXPECT_EQ(started, (Lines{"reminder", "email"}));
}

// Inside FatalUnwindScope the fatal path surfaces as a thrown FatalUnwind; three lines and an
// untouched desktop show the icon check sits between database init and the tray.
TEST_F(Setup, NoDefaultWindowIconIsFatalWithoutALine) {
  app.has_default_window_icon = false;
  FatalUnwindScope unwind;
  EXPECT_THROW(setup(app), FatalUnwind);
  EXPECT_EQ(log().size(), 3u);  // up to "db init OK"
  EXPECT_TRUE(desktop.trace.empty());
}

// XDG_DATA_HOME is still set, so the data folder resolves, but the log falls back to
// tmp/Billowmere/startup.log.
TEST_F(Setup, WithoutALocalDataFolderTheLinesGoToTheTemporaryFolder) {
  unsetenv("XDG_STATE_HOME");
  unsetenv("HOME");
  ASSERT_EQ(setup(app).error(), "");
  Lines lines = log_messages(env.tmp() / "Billowmere" / "startup.log");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "app_data_dir = " + env.app_data_dir().string());
  EXPECT_FALSE(std::filesystem::exists((env.log_dir() / "startup.log")));
}

// setup() keeps a queue that is already registered rather than replacing it, and the command
// context points at that same queue.
TEST_F(Setup, AQueueRegisteredBeforeStaysTheOne) {
  app.popup_queue = std::make_unique<PopupQueue>();
  PopupQueue* first = app.popup_queue.get();
  ASSERT_EQ(setup(app).error(), "");
  EXPECT_EQ(app.popup_queue.get(), first);
  EXPECT_EQ(&app.commands->popup_queue, first);
}

TEST(SetupFailure, MessageNamesTheHookAndTheError) {
  EXPECT_EQ(setup_failure_message("unknown path"),
            "Failed to setup app: error encountered during setup hook: unknown path");
}

// ---- the application context's own thread ----

TEST(ContextThread, BuildsOnAThreadOfItsOwnWithAnEightMebibyteStack) {
  // The builder records its own thread id and stack size; the accepted range is 8388608 to 9437183
  // bytes.
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id builder_thread;
  std::size_t stack = 0;
  const assets::AssetTable assets{};
  config::AppContext ctx = build_context_on_thread(assets, [&](const assets::AssetTable& a) {
    builder_thread = std::this_thread::get_id();
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    return config::build_app_context(a);
  });
  EXPECT_EQ(ctx.identifier, "com.billowmere.app");
  EXPECT_NE(builder_thread, caller);
  EXPECT_GE(stack, std::size_t{8 * 1024 * 1024});
  EXPECT_LT(stack, std::size_t{9 * 1024 * 1024});
}

// An exception or a fatal error while the context is built: crash files on
// that thread, a notice on standard error, exit status 101, nothing else runs.
TEST(ContextThread, AFailureEndsTheProcessWith101AfterTheCrashFiles) {
  TempFolders env;
  const assets::AssetTable assets{};
  // Each case pairs a failing builder with the expected tail of the crash file, or null when the
  // failure carries no message.
  struct Case {
    ContextBuilder build;
    const char* crash_ends_with;
  };
  const Case cases[] = {
      {[](const assets::AssetTable&) -> config::AppContext { throw std::runtime_error("invalid version x: bad"); },
       ":\ninvalid version x: bad\n"},
      {[](const assets::AssetTable&) -> config::AppContext { fatal("no context"); }, ":\nno context\n"},
      {[](const assets::AssetTable&) -> config::AppContext { throw 7; }, nullptr},  // no message
  };
  for (const Case& c : cases) {
    // The stale crash file is removed first so each case reads only what its own run wrote.
    std::filesystem::remove(env.tmp() / "billowmere_crash.txt");
    // EXPECT_EXIT runs the block in a child process; "went on" and exit status 0 would appear only
    // if build_context_on_thread returned.
    EXPECT_EXIT(
        {
          build_context_on_thread(assets, c.build);
          std::fputs("went on", stderr);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(kFatalExitStatus), "building the application context failed");
    // The crash text goes to the temporary folder and an identical copy to crash.txt in the log
    // folder.
    const std::string text = testing::read_file(env.tmp() / "billowmere_crash.txt");
    EXPECT_EQ(text.rfind("Billowmere panic:\npanicked at ", 0), 0u) << text;
    EXPECT_EQ(testing::read_file(env.log_dir() / "crash.txt"), text);
    if (c.crash_ends_with) {
      EXPECT_TRUE(text.ends_with(c.crash_ends_with)) << text;
    } else {
      // Without a message the file holds just the header line and the "panicked at" line, hence
      // exactly two newlines.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    }
  }
}

}  // namespace
}  // namespace bm
