// The one way to the thread that owns a main context: work from another
// thread runs there and nowhere else, in the order it came; the owner waits
// in its context until woken or its deadline; once the owner has stopped, no
// one waits on it and no one runs its work.
#include "runtime/main_context.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/crash.h"
#include "runtime/outbox.h"
#include "support/test_support.h"

namespace bm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// This thread owns a context of its own and serves it only when the test says.
class MainContextOwner : public ::testing::Test {
 protected:
  ~MainContextOwner() override {
    owner_.reset();
    g_main_context_unref(context_);
  }

  // Serves the context until `done`, for at most 10 s.
  bool serve_until(const std::function<bool()>& done) {
    owner_->serve_until(done, Clock::now() + 10s);
    return done();
  }

  GMainContext* context_ = g_main_context_new();
  std::optional<ContextOwner> owner_{std::in_place, context_};
};

// Handed in while the owner does not serve its context: the caller waits,
// and the work runs once the owner serves, there. A context that nobody
// iterates is where g_main_context_invoke runs the work on the caller.
TEST_F(MainContextOwner, WorkFromAnotherThreadWaitsForTheOwnerAndRunsThereOnly) {
  std::atomic<bool> ran{false};
  std::thread::id ran_on;
  std::promise<bool> answered;
  std::thread caller([&] {
    answered.set_value(owner_->run([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    }));
  });
  std::future<bool> answer = answered.get_future();
  EXPECT_EQ(answer.wait_for(200ms), std::future_status::timeout) << "the caller did not wait for the owner";
  EXPECT_FALSE(ran.load()) << "the work ran without its owner";

  EXPECT_TRUE(serve_until([&] { return ran.load(); }));
  EXPECT_TRUE(answer.get());
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  caller.join();
}

// On the owner the work runs at once, inside other work too.
TEST_F(MainContextOwner, OnTheOwnerTheWorkRunsAtOnce) {
  std::vector<std::string> order;
  EXPECT_TRUE(owner_->run([&] {
    order.push_back("outer");
    EXPECT_TRUE(owner_->run([&] { order.push_back("inner"); }));
    order.push_back("after");
  }));
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "after"}));
}

// Work handed in from several threads runs one at a time, each thread's in
// its order.
TEST_F(MainContextOwner, HandedInWorkRunsInTheOrderItCame) {
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        ContextOwner::Parcel parcel([&, t, i] {
          seen[t].push_back(i);
          ++done;
        });
        EXPECT_TRUE(owner_->post(parcel));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(serve_until([&] { return done.load() == kThreads * kEach; }));
  std::vector<int> expected(kEach);
  for (int i = 0; i < kEach; ++i) expected[i] = i;
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], expected) << "thread " << t;
}

// The owner waits in its context: woken by work handed in (long before its
// deadline), else at its deadline, however often another source is ready.
TEST_F(MainContextOwner, ServingEndsWhenDoneOrAtTheDeadline) {
  struct Case {
    const char* name;
    bool ready_every_turn;
    bool handed_in;  // work that makes it done comes from another thread
    std::chrono::milliseconds deadline;
  };
  const Case cases[] = {
      {"woken by work handed in", false, true, 60s},
      {"woken by work handed in, beside a busy source", true, true, 60s},
      {"nothing comes", false, false, 300ms},
      {"nothing comes but a source ready at every turn", true, false, 300ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guint busy = 0;
    if (c.ready_every_turn) {
      GSource* s = g_idle_source_new();
      g_source_set_callback(s, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
      busy = g_source_attach(s, context_);
      g_source_unref(s);
    }
    bool done = false;
    std::thread later;
    if (c.handed_in) {
      later = std::thread([&] {
        std::this_thread::sleep_for(50ms);
        ContextOwner::Parcel parcel([&] { done = true; });
        EXPECT_TRUE(owner_->post(parcel));
      });
    }
    const auto deadline = Clock::now() + c.deadline;
    owner_->serve_until([&] { return done; }, deadline);
    const auto ended = Clock::now();
    if (later.joinable()) later.join();
    EXPECT_EQ(done, c.handed_in);
    if (c.handed_in) {
      EXPECT_LT(ended, deadline) << "served until the deadline: the work handed in did not wake it";
    } else {
      EXPECT_GE(ended, deadline);
    }
    if (busy) g_source_destroy(g_main_context_find_source_by_id(context_, busy));
  }
}

// Once the owner has stopped, a caller that waited goes on without its work
// run, later ones are refused at once, and the work never runs anywhere.
TEST_F(MainContextOwner, AStoppedOwnerLetsItsCallersGoWithoutRunningTheirWork) {
  std::atomic<int> ran{0};
  std::promise<bool> waited;
  std::promise<void> handing_in;
  std::thread caller([&] {
    handing_in.set_value();
    waited.set_value(owner_->run([&] { ++ran; }));
  });
  handing_in.get_future().wait();
  std::future<bool> answer = waited.get_future();
  // Whether the caller has handed its work in yet or not, it must not wait past the stop.
  std::this_thread::sleep_for(50ms);
  owner_->stop();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "a caller still waits on a stopped owner";
  EXPECT_FALSE(answer.get());
  caller.join();

  std::promise<bool> later;
  std::thread late_caller([&] { later.set_value(owner_->run([&] { ++ran; })); });
  EXPECT_FALSE(later.get_future().get());
  late_caller.join();
  ContextOwner::Parcel parcel([&] { ++ran; });
  EXPECT_FALSE(owner_->post(parcel));

  while (g_main_context_iteration(context_, FALSE)) {
  }
  EXPECT_EQ(ran.load(), 0);
}

// Off the owner's thread the check is a fatal error, which names what was called.
TEST_F(MainContextOwner, TheCheckFailsOffTheOwnersThreadOnly) {
  testing::TempFolders env;
  owner_->require("checked on the owner");  // nothing happens
  std::promise<std::optional<std::string>> message;
  std::thread other([&] {
    const FatalUnwindScope unwinds;
    try {
      owner_->require("checked elsewhere");
      message.set_value(std::nullopt);
    } catch (const FatalUnwind& f) {
      message.set_value(f.message);
    }
  });
  std::optional<std::string> got = message.get_future().get();
  other.join();
  ASSERT_TRUE(got) << "no fatal error off the owner's thread";
  EXPECT_EQ(*got, "checked elsewhere off the window's thread");
}

// Answers handed in from workers reach the owner in the order they came; one
// handed in after its outbox is gone goes nowhere.
TEST_F(MainContextOwner, AnOutboxHandsItsAnswersToTheOwner) {
  std::vector<std::pair<std::uint64_t, std::string>> taken;
  std::thread::id taken_on;
  auto outbox = std::make_unique<Outbox<std::string>>(*owner_, [&](std::uint64_t id, std::string value) {
    taken_on = std::this_thread::get_id();
    taken.emplace_back(id, std::move(value));
  });
  std::vector<Outbox<std::string>::Slot> slots;
  for (std::uint64_t id = 1; id <= 3; ++id) slots.push_back(outbox->slot(id));
  Outbox<std::string>::Slot late = outbox->slot(4);
  std::thread worker([&] {
    outbox->deliver(slots[1], "second");
    outbox->deliver(slots[0], "first");
    outbox->deliver(slots[0], "again");  // a slot is handed in once
    outbox->deliver(slots[2], "third");
  });
  worker.join();
  EXPECT_TRUE(serve_until([&] { return taken.size() == 3; }));
  EXPECT_EQ(taken, (std::vector<std::pair<std::uint64_t, std::string>>{{2, "second"}, {1, "first"}, {3, "third"}}));
  EXPECT_EQ(taken_on, std::this_thread::get_id());

  Outbox<std::string>* gone = outbox.get();
  std::thread after([&] { gone->deliver(late, "late"); });
  after.join();
  outbox.reset();  // before the owner has run the late one
  while (g_main_context_iteration(context_, FALSE)) {
  }
  EXPECT_EQ(taken.size(), 3u);
}

}  // namespace
}  // namespace bm
