/*
 * Tests the application's window, run, and tray event handlers against a recording desktop fake.
 * The fake keeps each desktop call as a text line such as "show main", and log messages are read
 * back from startup.log in a temporary log folder. A true return from a handler means it refused
 * the event: a close is turned into a hide, and an exit with no status is logged and prevented.
 * Logging never creates its folder or any data folder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/tray_menu.h"
#include "fakes/recording_desktop.h"
#include "support/desktop_env.h"
#include "support/test_support.h"

namespace bm {
namespace {

using testing::TempFolders;
using testing::log_messages;
using Lines = std::vector<std::string>;

class Events : public ::testing::Test {
 protected:
  // The handlers never create the log folder, so it is made before each test; without it every
  // expected log line would be lost.
  void SetUp() override { std::filesystem::create_directories(env.log_dir()); }
  // Reads the messages written to startup.log, empty when nothing was logged.
  Lines log() const { return log_messages((env.log_dir() / "startup.log")); }

  TempFolders env;
  RecordingDesktop desktop;
};

TEST_F(Events, ShowMainWindowShowsFocusesAndRestoresInThatOrder) {
  show_main_window(desktop);
  EXPECT_EQ(desktop.lines(), (Lines{"show main", "focus main", "unminimize main"}));
}

TEST_F(Events, ShowMainWindowDoesNothingWithoutAMainWindow) {
  // Only "email-popup" exists, so there is no main window to show and not a single call is
  // recorded.
  desktop.windows = {"email-popup"};
  show_main_window(desktop);
  EXPECT_TRUE(desktop.lines().empty());
}

TEST_F(Events, CloseRequestsAreRefusedAndHideTheWindow) {
  for (const char* label : {"main", "email-popup"}) {
    desktop.clear();
    EXPECT_TRUE(handle_window_event(desktop, label, WindowEventKind::CloseRequested)) << label;
    EXPECT_EQ(desktop.lines(), (Lines{std::string("hide ") + label}));
  }
  EXPECT_TRUE(log().empty());  // hiding is not logged
}

TEST_F(Events, ADestroyedWindowIsLoggedByBothHandlers) {
  EXPECT_FALSE(handle_window_event(desktop, "email-popup", WindowEventKind::Destroyed));
  // The fields are the kind, an optional exit status and a window label.
  RunEvent destroyed{RunEvent::Kind::WindowDestroyed, std::nullopt, "email-popup"};
  EXPECT_FALSE(handle_run_event(desktop, destroyed));
  EXPECT_EQ(log(), (Lines{"WINDOW DESTROYED: email-popup", "RunEvent WINDOW DESTROYED: email-popup"}));
  EXPECT_TRUE(desktop.lines().empty());
}

TEST_F(Events, OtherWindowEventsChangeNothing) {
  EXPECT_FALSE(handle_window_event(desktop, "main", WindowEventKind::Other));
  EXPECT_TRUE(desktop.lines().empty());
  EXPECT_TRUE(log().empty());
}

TEST_F(Events, ExitRequestsWithoutAStatusAreRefusedOneLineEach) {
  // A nullopt status marks an exit request with no code; each such request is prevented and logged
  // again, so two calls give two identical lines.
  RunEvent exit{RunEvent::Kind::ExitRequested, std::nullopt, ""};
  EXPECT_TRUE(handle_run_event(desktop, exit));
  EXPECT_TRUE(handle_run_event(desktop, exit));
  EXPECT_EQ(log(), (Lines{"EXIT REQUESTED \u2014 preventing exit", "EXIT REQUESTED \u2014 preventing exit"}));
}

TEST_F(Events, ExitRequestsWithAStatusPassSilently) {
  // Both a zero and a nonzero status let the exit through: false is returned and nothing is
  // logged.
  for (int status : {0, 3}) {
    RunEvent exit{RunEvent::Kind::ExitRequested, status, ""};
    EXPECT_FALSE(handle_run_event(desktop, exit)) << status;
  }
  EXPECT_TRUE(log().empty());
}

TEST_F(Events, ReadyAndOtherRunEventsDoNothing) {
  EXPECT_FALSE(handle_run_event(desktop, RunEvent{RunEvent::Kind::Ready, std::nullopt, ""}));
  EXPECT_FALSE(handle_run_event(desktop, RunEvent{RunEvent::Kind::Other, std::nullopt, "main"}));
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(desktop.lines().empty());
}

TEST_F(Events, WithoutALocalDataFolderTheEventsLogNothingAnywhere) {
  // With both variables unset there is no local data folder to resolve, so the handlers must write
  // nowhere: neither the log nor a new folder under tmp.
  unsetenv("XDG_STATE_HOME");
  unsetenv("HOME");
  handle_run_event(desktop, RunEvent{RunEvent::Kind::ExitRequested, std::nullopt, ""});
  handle_window_event(desktop, "main", WindowEventKind::Destroyed);
  EXPECT_TRUE(log().empty());
  EXPECT_FALSE(std::filesystem::exists(env.tmp() / "Billowmere"));
}

TEST_F(Events, TheLogFolderIsNotCreatedByTheEvents) {
  // The folder is removed first, so its absence afterwards shows the exit handler did not recreate
  // it.
  std::filesystem::remove_all(env.log_dir());
  handle_run_event(desktop, RunEvent{RunEvent::Kind::ExitRequested, std::nullopt, ""});
  EXPECT_FALSE(std::filesystem::exists(env.log_dir()));
}

TEST_F(Events, TrayMenuItemsInOrder) {
  std::vector<TrayItem> items = tray_menu_items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, "open");
  EXPECT_EQ(items[0].label, "Open Billowmere");
  EXPECT_EQ(items[1].id, "");  // separator
  EXPECT_EQ(items[2].id, "quit");
  EXPECT_EQ(items[2].label, "Quit");
}

TEST_F(Events, TrayOpenShowsTheMainWindowAndQuitExitsWithZero) {
  handle_tray_menu_event(desktop, "open");
  EXPECT_EQ(desktop.lines(), (Lines{"show main", "focus main", "unminimize main"}));
  desktop.clear();
  handle_tray_menu_event(desktop, "quit");
  EXPECT_EQ(desktop.lines(), (Lines{"exit 0"}));
  EXPECT_TRUE(log().empty());
}

TEST_F(Events, TrayMenuIdsAreMatchedExactly) {
  // A different case, a trailing space, a longer word, the empty separator id and the word
  // "separator" all miss, so no desktop call is made.
  for (const char* id : {"Open", "QUIT", "open ", "opened", "", "separator"}) {
    handle_tray_menu_event(desktop, id);
  }
  EXPECT_TRUE(desktop.lines().empty());
}

TEST_F(Events, OnlyALeftReleaseOnTheTrayIconShowsTheMainWindow) {
  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  struct Case {
    TrayIconEvent event;
    bool shows;
  } cases[] = {
      {{K::Click, B::Left, true}, true},     {{K::Click, B::Left, false}, false},
      {{K::Click, B::Right, true}, false},   {{K::Click, B::Right, false}, false},
      {{K::Click, B::Middle, true}, false},  {{K::DoubleClick, B::Left, true}, false},
      {{K::Enter, B::Left, true}, false},    {{K::Move, B::Left, true}, false},
      {{K::Leave, B::Left, true}, false},
  };
  for (const Case& c : cases) {
    desktop.clear();
    handle_tray_icon_event(desktop, c.event);
    // Any recorded call counts as showing; a failure prints the kind and button as numbers and the
    // released flag.
    EXPECT_EQ(!desktop.lines().empty(), c.shows)
        << static_cast<int>(c.event.kind) << " " << static_cast<int>(c.event.button) << " " << c.event.released;
  }
}

}  // namespace
}  // namespace bm
