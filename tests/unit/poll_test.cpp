/*
 * Tests drive email_poll_pass through a CommandFixture, which supplies a FakePowerShell that
 * prints a fixture of sent mail, a recording desktop and a settable clock. Each test then checks
 * four things: the stored "last_email_poll" mark, the script each pass ran, the desktop commands
 * it issued, and the pending-email queue as read back through the get_pending_emails command.
 * Every fixture starts with two clients, Acme and Globex, and the clock at one fixed time. One
 * plain test checks popup_position alone. A last test runs email_poll_loop on its own worker
 * against a real database in a temporary folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "email/poll.h"
#include "fakes/poison.h"
#include "runtime/interval_loop.h"
#include "store/settings.h"
#include "support/command_fixture.h"
#include "support/fake_powershell.h"

namespace bm {
namespace {

using namespace std::chrono_literals;
using testing::FakePowerShell;
using testing::ps_fixture;
using testing::read_file;
using Lines = std::vector<std::string>;

// acme_ and globex_ hold the client ids that matched queue entries must carry. ps_ records every
// script a pass runs, along with the information the fake reports about it.
class EmailPoll : public testing::CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    acme_ = add_client("Acme");
    globex_ = add_client("Globex");
    // Only Globex gets a domain_match, so the mail fixture is matched against one client with a
    // domain and one without.
    exec("UPDATE clients SET domain_match = 'globex.org' WHERE name = 'Globex'");
    // Every pass reads this same printed answer unless a test replaces it, which is why two passes
    // queue the same e-mails twice.
    ps_.print_file(ps_fixture("mail_week.json"));
    // A 1920x1080 monitor at scale 1.5 is what gives the "move email-popup 944 422" line expected
    // below.
    desktop_.monitor = MonitorInfo{0, 0, 1920, 1080, 1.5};
    set_now("2024-01-08T09:30:00");
  }
  // "(none)" only comes back when the setting row is absent, so it tells a missing row apart from
  // the stored epoch default.
  std::string mark() { return get_setting(db_, "last_email_poll", "(none)"); }
  // Reads the queue through the same command the popup uses, so each call also takes the entries
  // out of the queue.
  std::vector<std::string> pending_ids() {
    std::vector<std::string> out;
    json::Value list = call_json("get_pending_emails", "{}");
    for (const json::Value& v : list.items()) out.emplace_back(v.find("id")->s());
    return out;
  }
  FakePowerShell ps_;
  int64_t acme_ = 0, globex_ = 0;
};

TEST_F(EmailPoll, FirstPassReadsFromTheDefaultMarkAndQueuesMatchedMail) {
  // The stored starting mark is the epoch, so the first window reaches back over all earlier mail.
  EXPECT_EQ(mark(), "1970-01-01T00:00:00Z");
  email_poll_pass(ctx_);
  auto calls = ps_.calls();
  ASSERT_EQ(calls.size(), 1u);
  // The pass runs exactly one script, byte for byte the sent_mail_window fixture.
  EXPECT_EQ(calls[0].script, read_file(ps_fixture("sent_mail_window.ps1")));
  // After a pass, the mark is the clock's current time.
  EXPECT_EQ(mark(), "2024-01-08T09:30:00");

  // Placement comes first, then the prompt is shown without focus, then the event tells the front
  // end to fetch.
  EXPECT_EQ(desktop_.lines(), (Lines{"move email-popup 944 422", "show-no-focus email-popup",
                                     "event fetch-pending-emails"}));
  // Every matched e-mail, no de-duplication, in printed order.
  std::string acme = std::to_string(acme_), globex = std::to_string(globex_);
  EXPECT_EQ(call("get_pending_emails", "{}"),
            R"([{"id":"conv-a","subject":"Acme kickoff","matched_client_id":)" + acme +
                R"(,"matched_client_name":"Acme","sent_on":"2024-01-09T10:00:00.0000000+01:00"},)"
                R"({"id":"conv-b","subject":"Lunch","matched_client_id":)" + globex +
                R"(,"matched_client_name":"Globex","sent_on":"2024-01-09T09:00:00.0000000+01:00"},)"
                R"({"id":"conv-a","subject":"RE: Acme kickoff","matched_client_id":)" + acme +
                R"(,"matched_client_name":"Acme","sent_on":"2024-01-08T17:00:00.0000000+01:00"},)"
                R"({"id":"conv-a","subject":"FW: Acme kickoff","matched_client_id":)" + acme +
                R"(,"matched_client_name":"Acme","sent_on":"2024-01-07T08:00:00.0000000+01:00"}])");
  // The first read took every entry, so a second read finds the queue empty.
  EXPECT_EQ(call("get_pending_emails", "{}"), "[]");
}

TEST_F(EmailPoll, EachWindowStartsAtThePreviousMarkAndTheQueueGrows) {
  email_poll_pass(ctx_);
  set_now("2024-01-08T09:35:00");
  email_poll_pass(ctx_);
  auto calls = ps_.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The second call's window runs from the mark the first pass stored to the new clock time.
  const json::Value* dates = calls[1].info.find("dates");
  ASSERT_EQ(dates->items().size(), 2u);
  EXPECT_EQ(dates->items()[0].s(), "2024-01-08T09:30:00");
  EXPECT_EQ(dates->items()[1].s(), "2024-01-08T09:35:00");
  EXPECT_EQ(mark(), "2024-01-08T09:35:00");
  // Two passes, the same e-mails twice, in order of the passes.
  EXPECT_EQ(pending_ids(), (std::vector<std::string>{"conv-a", "conv-b", "conv-a", "conv-a", "conv-a", "conv-b",
                                                     "conv-a", "conv-a"}));
  // Two passes that each matched mail give three desktop lines each.
  EXPECT_EQ(desktop_.lines().size(), 6u);
}

TEST_F(EmailPoll, SwitchedOffPassTouchesNothing) {
  // Neither case nor trailing spaces are forgiven: "TRUE" and "true " switch polling off just as
  // "false" and an empty value do.
  for (const char* value : {"false", "TRUE", "true ", ""}) {
    exec(std::string("UPDATE app_settings SET value = '") + value + "' WHERE key = 'email_notify_enabled'");
    email_poll_pass(ctx_);
    EXPECT_TRUE(ps_.calls().empty()) << value;
    // A switched-off pass leaves even the mark alone, so the next enabled pass still reads from
    // the epoch.
    EXPECT_EQ(mark(), "1970-01-01T00:00:00Z") << value;
    EXPECT_TRUE(desktop_.lines().empty()) << value;
  }
  // A missing setting counts as on.
  exec("DELETE FROM app_settings WHERE key = 'email_notify_enabled'");
  email_poll_pass(ctx_);
  EXPECT_EQ(ps_.calls().size(), 1u);
}

TEST_F(EmailPoll, MalformedMarkIsReadAsNothingAndReplaced) {
  // The four stored marks are a space instead of the T, plain garbage, a value carrying a quote
  // and a second PowerShell command, and a day that does not exist.
  for (const char* stored : {"2024-01-08 09:00:00", "garbage", "2024-01-08T09:00:00\"); Remove-Item x; (\"",
                             "2024-02-30T00:00:00"}) {
    exec(std::string("UPDATE app_settings SET value = '") + stored + "' WHERE key = 'last_email_poll'");
    // With an unusable mark, the pass reads no mail at all. It only stores the current time, so
    // the next pass has a well-formed start.
    email_poll_pass(ctx_);
    EXPECT_TRUE(ps_.calls().empty()) << stored;
    EXPECT_EQ(mark(), "2024-01-08T09:30:00") << stored;
    EXPECT_TRUE(desktop_.lines().empty()) << stored;
    EXPECT_EQ(fakes::queued(queue_), 0u);
  }
  // The next pass starts from the well-formed mark.
  set_now("2024-01-08T09:35:00");
  email_poll_pass(ctx_);
  ASSERT_EQ(ps_.calls().size(), 1u);
  // The window after a replaced mark starts at the replacement, which is the time of the pass that
  // replaced it.
  EXPECT_EQ(ps_.calls()[0].info.find("dates")->items()[0].s(), "2024-01-08T09:30:00");
}

TEST_F(EmailPoll, MarkMovesEvenWhenTheReadFails) {
  // The fake's output cannot be read as mail. Even so, the mark below still advances, so that
  // window is not read again.
  ps_.print_file(ps_fixture("garbage.txt"));
  email_poll_pass(ctx_);
  EXPECT_EQ(ps_.calls().size(), 1u);
  EXPECT_EQ(mark(), "2024-01-08T09:30:00");
  EXPECT_TRUE(desktop_.lines().empty());
  EXPECT_EQ(call("get_pending_emails", "{}"), "[]");
}

TEST_F(EmailPoll, NothingMatchedShowsNothingAndSendsNoEvent) {
  // The recipient's domain matches no client and the subject names none, so nothing is queued and
  // no prompt appears.
  ps_.print(R"([{"ConversationId":"x","Subject":"weekly","Recipients":"a@nowhere.net"}])");
  email_poll_pass(ctx_);
  EXPECT_EQ(ps_.calls().size(), 1u);
  EXPECT_TRUE(desktop_.lines().empty());
  EXPECT_EQ(fakes::queued(queue_), 0u);
}

// Every case puts the popup 336 logical pixels left of and 298 above the monitor's bottom-right
// corner, with the monitor's position and size divided by its scale. For example, (0+1920)/1.5−336
// = 944 and (0+1080)/1.5−298 = 422. For the monitor left of and above the origin,
// (−1280+1280)/1−336 = −336.
TEST(PopupPosition, BottomRightOfTheMonitorInLogicalPixels) {
  struct Case {
    MonitorInfo monitor;
    double left, top;
  } cases[] = {
      {{0, 0, 1920, 1080, 1.5}, 944, 422},
      {{0, 0, 1920, 1080, 1.0}, 1584, 782},
      {{1920, 0, 2560, 1440, 2.0}, 1904, 422},
      {{-1280, -200, 1280, 1024, 1.0}, -336, 526},
  };
  for (const Case& c : cases) {
    auto [left, top] = popup_position(c.monitor);
    EXPECT_DOUBLE_EQ(left, c.left);
    EXPECT_DOUBLE_EQ(top, c.top);
  }
}

TEST_F(EmailPoll, PlacementAtScaleOne) {
  // At scale 1.0, the same monitor gives 1920−336 = 1584 and 1080−298 = 782.
  desktop_.monitor = MonitorInfo{0, 0, 1920, 1080, 1.0};
  email_poll_pass(ctx_);
  EXPECT_EQ(desktop_.lines().at(0), "move email-popup 1584 782");
}

TEST_F(EmailPoll, WithoutMonitorOrMainWindowThePromptIsShownUnmoved) {
  // With no monitor there is nothing to place against, so the move line is dropped but the prompt
  // and event still go out.
  desktop_.monitor.reset();
  email_poll_pass(ctx_);
  EXPECT_EQ(desktop_.lines(), (Lines{"show-no-focus email-popup", "event fetch-pending-emails"}));

  desktop_.clear();
  desktop_.monitor = MonitorInfo{0, 0, 1920, 1080, 1.0};
  // When the only window is the popup, with no main window, the popup is likewise shown unmoved.
  desktop_.windows = {"email-popup"};
  email_poll_pass(ctx_);
  EXPECT_EQ(desktop_.lines(), (Lines{"show-no-focus email-popup", "event fetch-pending-emails"}));
}

TEST_F(EmailPoll, WithoutThePromptWindowOnlyTheEventIsSent) {
  // With the popup window absent, nothing is moved or shown, yet the event is sent and the
  // fixture's four matches are queued.
  desktop_.windows = {"main"};
  email_poll_pass(ctx_);
  EXPECT_EQ(desktop_.lines(), (Lines{"event fetch-pending-emails"}));
  EXPECT_EQ(fakes::queued(queue_), 4u);
}

TEST_F(EmailPoll, PoisonedQueueTakesNothingButThePromptIsShown) {
  // A poisoned queue accepts no entries, but the prompt is still placed, shown and signalled,
  // which is three lines.
  fakes::poison(queue_);
  email_poll_pass(ctx_);
  EXPECT_EQ(desktop_.lines().size(), 3u);
  EXPECT_EQ(call("get_pending_emails", "{}"), "[]");
}

TEST_F(EmailPoll, PoisonedDatabaseEndsThePassAfterTheSettings) {
  fakes::poison(db_);
  email_poll_pass(ctx_);  // settings answer their defaults; the clients cannot be read
  EXPECT_TRUE(ps_.calls().empty());
  EXPECT_TRUE(desktop_.lines().empty());
}

// hide_email_popup answers JSON null and hides the popup only when that window exists.
TEST_F(EmailPoll, HideEmailPopup) {
  EXPECT_EQ(call("hide_email_popup", "{}"), "null");
  EXPECT_EQ(desktop_.lines(), (Lines{"hide email-popup"}));
  desktop_.clear();
  desktop_.windows = {"main"};
  EXPECT_EQ(call("hide_email_popup", "{}"), "null");
  EXPECT_TRUE(desktop_.lines().empty());
}

// The loop keeps its context for the life of the process, so this one is never freed.
TEST(EmailPollLoop, RunsPassesOnItsOwnWorker) {
  FakePowerShell ps;
  ps.print_file(ps_fixture("mail_week.json"));
  // mkdtemp replaces the trailing X's in place, so tmpl afterwards names the new folder.
  std::string tmpl = (std::filesystem::temp_directory_path() / "bm-loop-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  auto* db = new Database;
  Result<Connection> r = db::init(std::filesystem::path(tmpl) / "data");
  ASSERT_TRUE(r.ok()) << r.error();
  db->set(std::move(r).value());
  {
    auto conn = db->lock();
    // One client named Acme is what lets the fixture's Acme mail match on every pass.
    ASSERT_EQ(sql::exec(conn, "INSERT INTO clients (name) VALUES ('Acme')").error(), "");
  }
  auto* queue = new PopupQueue;
  auto* desktop = new RecordingDesktop;
  auto* clock = new SystemClock;
  auto* ctx = new CommandContext{*db, *queue, *desktop, *clock};

  // email_poll_loop returns at once while its worker runs passes every 100 ms, so the test polls
  // the queue for up to 20 seconds.
  email_poll_loop(*ctx, 100ms);
  auto until = std::chrono::steady_clock::now() + 20s;
  while (fakes::queued(*queue) < 6 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  EXPECT_GE(fakes::queued(*queue), 6u);  // two passes or more, three Acme e-mails each
  EXPECT_GE(ps.calls().size(), 2u);
  // Switched off, the loop stops reading; wait for a run in flight before
  // the fake and its environment go away.
  {
    auto conn = db->lock();
    ASSERT_EQ(sql::exec(conn, "UPDATE app_settings SET value = 'false' WHERE key = 'email_notify_enabled'").error(), "");
  }
  std::size_t seen = ps.calls().size();
  // Waits until the fake's call count stays the same across ten 100 ms checks, bounded by a
  // further 20 seconds, so no run is in flight when ps is destroyed.
  for (int stable = 0; stable < 10 && std::chrono::steady_clock::now() < until + 20s;) {
    std::this_thread::sleep_for(100ms);
    std::size_t now = ps.calls().size();
    // Any new call resets the streak of unchanged checks to zero.
    stable = now == seen ? stable + 1 : 0;
    seen = now;
  }
}

}  // namespace
}  // namespace bm
