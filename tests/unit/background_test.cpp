#include "runtime/interval_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/crash.h"
#include "runtime/main_context.h"
#include "store/database.h"
#include "support/context_thread.h"
#include "support/test_support.h"

namespace bm {
namespace {

using namespace std::chrono;
using Clock = steady_clock;

TEST(DuePasses, WholePeriodsSinceTheStart) {
  const Clock::time_point start = Clock::time_point{} + hours(5);
  struct Case {
    milliseconds since;
    long long due;
  } cases[] = {
      {milliseconds(0), 0},    {milliseconds(999), 0},  {milliseconds(1000), 1},
      {milliseconds(1999), 1}, {milliseconds(2000), 2}, {milliseconds(10500), 10},
  };
  for (const Case& c : cases) EXPECT_EQ(due_passes(start, start + c.since, seconds(1)), c.due) << c.since.count();
  EXPECT_EQ(due_passes(start, start - seconds(3), seconds(1)), 0);  // before the start
  EXPECT_EQ(due_passes(start, start + seconds(3), milliseconds(0)), 0);
}

// The start time of each pass. Shared with the loop's thread, which outlives
// the test when its loop does not end.
struct Passes {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Clock::time_point> starts;

  void record() {
    std::lock_guard<std::mutex> g(mutex);
    starts.push_back(Clock::now());
    changed.notify_all();
  }
  bool wait_for(std::size_t n, milliseconds limit = seconds(10)) {
    std::unique_lock<std::mutex> l(mutex);
    return changed.wait_for(l, limit, [&] { return starts.size() >= n; });
  }
  std::vector<Clock::time_point> copy() {
    std::lock_guard<std::mutex> g(mutex);
    return starts;
  }
};

bool eventually(const std::function<bool()>& done, milliseconds limit = seconds(10)) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

TEST(IntervalLoop, TheFirstPassComesOnePeriodAfterTheStartThenOnSchedule) {
  auto passes = std::make_shared<Passes>();
  const milliseconds period(100);
  const Clock::time_point start = Clock::now();
  start_interval_loop("test", period, [passes] { passes->record(); });
  ASSERT_TRUE(passes->wait_for(3));
  const auto starts = passes->copy();
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_GE(starts[k], start + period * static_cast<int>(k + 1)) << "pass " << k + 1 << " came early";
  }
}

// A pass held up past two more ticks: the two missed passes run right after
// it, one after the other, and then the loop is back on its schedule.
TEST(IntervalLoop, MissedTicksRunOneAfterAnother) {
  auto passes = std::make_shared<Passes>();
  auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto open = std::make_shared<bool>(false);
  const milliseconds period(500);
  const Clock::time_point start = Clock::now();
  start_interval_loop("test", period, [passes, gate, open] {
    const bool first = passes->copy().empty();
    passes->record();
    if (first) {
      std::unique_lock<std::mutex> l(gate->first);
      gate->second.wait(l, [&] { return *open; });
    }
  });
  ASSERT_TRUE(passes->wait_for(1));
  std::this_thread::sleep_until(start + milliseconds(1700));  // the ticks at 1000 and 1500 ms are missed
  const Clock::time_point released = Clock::now();
  {
    std::lock_guard<std::mutex> g(gate->first);
    *open = true;
  }
  gate->second.notify_all();
  ASSERT_TRUE(passes->wait_for(4));
  const auto starts = passes->copy();
  // Delayed ticks would bring pass 3 a period after the release, skipped ones later still.
  EXPECT_LT(starts[2] - released, milliseconds(250)) << "the missed passes did not run one after another";
  EXPECT_GE(starts[3], start + period * 4) << "the pass after the catch-up came early";
}

// A fatal error, or an exception that escapes a pass, ends that loop alone,
// after crash_hook wrote the crash files; other loops and the process go on.
TEST(IntervalLoop, AFatalErrorOrAnEscapedExceptionEndsThatLoopOnly) {
  testing::TempFolders env;
  auto healthy = std::make_shared<Passes>();
  start_interval_loop("test", milliseconds(20), [healthy] { healthy->record(); });

  struct Case {
    std::function<void()> fail;
    std::string crash_ends_with;
  };
  const Case cases[] = {
      {[] { fatal("the loop broke"); }, ":\nthe loop broke\n"},
      {[] { throw std::runtime_error("escaped a pass"); }, ":\nescaped a pass\n"},
  };
  for (const Case& c : cases) {
    auto failing = std::make_shared<Passes>();
    start_interval_loop("test", milliseconds(20), [failing, fail = c.fail] {
      failing->record();
      fail();
    });
    const auto crash_file = env.tmp() / "billowmere_crash.txt";
    EXPECT_TRUE(eventually([&] { return testing::read_file(crash_file).ends_with(c.crash_ends_with); }))
        << testing::read_file(crash_file);
    const std::size_t seen = healthy->copy().size();
    ASSERT_TRUE(healthy->wait_for(seen + 5));
    EXPECT_EQ(failing->copy().size(), 1u) << "the failed loop ran again";
  }
}

// A pass that runs out of memory while it holds the database's lock ends
// there and alone: its line goes to the startup log, the lock is clean for
// the commands after it, and the loop runs its next pass.
TEST(IntervalLoop, APassThatRunsOutOfMemoryEndsThatPassOnly) {
  testing::TempFolders env;
  std::filesystem::create_directories(env.log_dir());
  auto db = std::make_shared<Database>();
  testing::open_database(*db, env.app_data_dir());
  auto passes = std::make_shared<Passes>();
  start_interval_loop("test", milliseconds(20), [passes, db] {
    const bool first = passes->copy().empty();
    passes->record();
    if (!first) return;
    Database::Guard held = db->lock();
    throw std::bad_alloc();
  });
  ASSERT_TRUE(passes->wait_for(3)) << "the loop ended";
  EXPECT_EQ(testing::read_file(env.log_dir() / "startup.log").substr(15),
            "test pass FAILED: Not enough memory to run this command\n");  // after its time stamp
  const FatalUnwindScope unwinds;  // a poisoned lock fails the test instead of ending it
  EXPECT_TRUE(db->lock_unless_poisoned().ok());
  EXPECT_NO_THROW((void)db->lock());
}

// Work that a pass hands to the thread of a main context (the window's) and
// that runs out of memory there ends the pass, with its line in the startup
// log; that thread goes on with the next work it is handed.
TEST(MainContext, WorkThatRunsOutOfMemoryThereEndsThePassThatHandedItOver) {
  testing::TempFolders env;
  std::filesystem::create_directories(env.log_dir());
  testing::ContextThread owner;
  ContextOwner& context = owner.owner();
  const std::thread::id owner_id = owner.id();
  std::vector<std::thread::id> ran_on;
  auto record = [&] { ran_on.push_back(std::this_thread::get_id()); };

  EXPECT_TRUE(context.run(record));
  run_loop_pass("test", [&] {
    (void)context.run([&] {
      record();
      throw std::bad_alloc();
    });
    ADD_FAILURE() << "the pass went on";
  });
  EXPECT_TRUE(context.run(record));
  EXPECT_EQ(ran_on, std::vector<std::thread::id>(3, owner_id));
  EXPECT_EQ(testing::read_file(env.log_dir() / "startup.log").substr(15),
            "test pass FAILED: Not enough memory to run this command\n");
}

// Whatever the work throws on the context's thread comes back to the thread
// that handed it over, as itself; the context's thread goes on with the next.
TEST(MainContext, EveryExceptionComesBackToTheCaller) {
  testing::ContextThread owner;
  ContextOwner& context = owner.owner();
  struct Case {
    const char* name;
    std::function<void()> work;
    std::function<void(std::exception_ptr)> check;
  } cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); },
       [](std::exception_ptr e) { EXPECT_THROW(std::rethrow_exception(e), std::bad_alloc); }},
      {"runtime_error", [] { throw std::runtime_error("the handler failed"); },
       [](std::exception_ptr e) {
         try {
           std::rethrow_exception(e);
         } catch (const std::runtime_error& ex) {
           EXPECT_STREQ(ex.what(), "the handler failed");
         }
       }},
      {"out_of_range", [] { (void)std::string("ab").at(5); },
       [](std::exception_ptr e) { EXPECT_THROW(std::rethrow_exception(e), std::out_of_range); }},
      {"not an exception class", [] { throw 42; },
       [](std::exception_ptr e) {
         try {
           std::rethrow_exception(e);
         } catch (int v) {
           EXPECT_EQ(v, 42);
         }
       }},
  };
  for (const Case& c : cases) {
    std::thread::id ran_on;
    std::exception_ptr caught;
    try {
      (void)context.run([&] {
        ran_on = std::this_thread::get_id();
        c.work();
      });
    } catch (...) {
      caught = std::current_exception();
    }
    EXPECT_EQ(ran_on, owner.id()) << c.name;
    ASSERT_TRUE(caught) << c.name << ": nothing came back";
    c.check(caught);
  }
  bool after = false;
  EXPECT_TRUE(context.run([&] { after = true; }));
  EXPECT_TRUE(after) << "the context's thread stopped";
}

}  // namespace
}  // namespace bm
