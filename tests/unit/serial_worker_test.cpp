#include "runtime/serial_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace bm {
namespace {

using namespace std::chrono_literals;

// A gate a job waits at until the test opens it.
class Gate {
 public:
  void open() { opened_.set_value(); }
  void wait() { opened_future_.wait(); }

 private:
  std::promise<void> opened_;
  std::shared_future<void> opened_future_ = opened_.get_future().share();
};

TEST(SerialWorker, RunsJobsOneAfterAnotherInTheOrderTheyCame) {
  SerialWorker worker;
  std::mutex m;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::atomic<int> running{0}, most_at_once{0};
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(worker.post([&, i] {
      const int now = ++running;
      most_at_once = std::max(most_at_once.load(), now);
      std::this_thread::sleep_for(100us);
      std::lock_guard<std::mutex> g(m);
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
      --running;
    }));
  }
  ASSERT_TRUE(worker.wait_idle(10s));
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(most_at_once.load(), 1);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

// The one who hands a job over goes on at once, even while a job ahead of
// it is slow; the later job waits behind the slow one.
TEST(SerialWorker, HandingOverNeverWaitsForASlowJob) {
  SerialWorker worker;
  Gate slow;
  std::promise<void> slow_started;
  std::atomic<bool> second_ran{false};
  ASSERT_TRUE(worker.post([&] {
    slow_started.set_value();
    slow.wait();
  }));
  slow_started.get_future().wait();
  EXPECT_TRUE(worker.post([&] { second_ran = true; }));  // returns although the first still runs
  EXPECT_TRUE(worker.busy());
  EXPECT_FALSE(worker.wait_idle(50ms));
  EXPECT_FALSE(second_ran.load()) << "a job overtook the one ahead of it";
  slow.open();
  ASSERT_TRUE(worker.wait_idle(10s));
  EXPECT_TRUE(second_ran.load());
  EXPECT_FALSE(worker.busy());
}

// Closing lets the running job end and answers the jobs that had not started,
// unrun; nothing is taken after it.
TEST(SerialWorker, CloseFinishesTheRunningJobAndAnswersTheOthersUnrun) {
  SerialWorker worker;
  Gate gate;
  std::promise<void> started;
  std::atomic<bool> first_ended{false};
  std::atomic<int> later_ran{0};
  ASSERT_TRUE(worker.post([&] {
    started.set_value();
    gate.wait();
    first_ended = true;
  }));
  started.get_future().wait();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(worker.post([&] { ++later_ran; }));

  std::deque<SerialWorker::Job> dropped = worker.close();
  EXPECT_EQ(dropped.size(), 3u);
  EXPECT_FALSE(worker.post([&] { ++later_ran; }));
  EXPECT_FALSE(worker.wait_idle(20ms)) << "the running job counts until it ends";
  gate.open();
  ASSERT_TRUE(worker.wait_idle(10s));
  EXPECT_TRUE(first_ended.load());
  EXPECT_EQ(later_ran.load(), 0);
  for (SerialWorker::Job& job : dropped) job();  // still whole: the caller may run or drop them
  EXPECT_EQ(later_ran.load(), 3);
}

// A keyed job takes the place of the one of its key that still waits, in
// the queue too: that one is handed back unrun, and the newer runs in its
// turn. Without one waiting, a job goes behind the others.
TEST(SerialWorker, AKeyedJobReplacesTheWaitingOneOfItsKeyInItsTurn) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, char>> posts;  // key ("" = none), job name
    std::string ran;        // in order
    std::string handed_back;  // in the order post answered them
  };
  const std::vector<Case> cases = {
      {"same key twice", {{"a", 'A'}, {"a", 'B'}}, "B", "A"},
      {"the newer keeps the older's turn", {{"a", 'A'}, {"", 'x'}, {"a", 'B'}, {"", 'y'}}, "Bxy", "A"},
      {"between other keys", {{"", 'x'}, {"a", 'A'}, {"b", 'B'}, {"a", 'C'}}, "xCB", "A"},
      {"other keys are left alone", {{"a", 'A'}, {"b", 'B'}, {"a", 'C'}, {"b", 'D'}}, "CD", "AB"},
      {"a chain of three", {{"a", 'A'}, {"x", 'x'}, {"a", 'B'}, {"a", 'C'}}, "Cx", "AB"},
      {"unkeyed jobs never replace", {{"", 'x'}, {"", 'y'}}, "xy", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SerialWorker worker;
    Gate gate;
    std::promise<void> started;
    ASSERT_TRUE(worker.post([&] {
      started.set_value();
      gate.wait();
    }));
    started.get_future().wait();
    std::mutex m;
    std::string ran, handed_back;
    for (const auto& [key, name] : c.posts) {
      SerialWorker::Job job = [&, name = name] {
        std::lock_guard<std::mutex> g(m);
        ran += name;
      };
      if (key.empty()) {
        ASSERT_TRUE(worker.post(std::move(job)));
        continue;
      }
      SerialWorker::Posted posted = worker.post(key, std::move(job));
      ASSERT_TRUE(posted.taken);
      if (posted.replaced) {
        // Handed back whole: running it here names it.
        std::string before;
        {
          std::lock_guard<std::mutex> g(m);
          before = ran;
        }
        posted.replaced();
        std::lock_guard<std::mutex> g(m);
        handed_back += ran.substr(before.size());
        ran = before;
      }
    }
    gate.open();
    ASSERT_TRUE(worker.wait_idle(10s));
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(handed_back, c.handed_back);
  }
}

// Only a job that waits is replaced: one of the same key that already runs
// finishes, and the newer runs after it.
TEST(SerialWorker, ARunningJobIsNeverReplaced) {
  SerialWorker worker;
  Gate gate;
  std::promise<void> started;
  std::atomic<int> ran{0};
  SerialWorker::Posted first = worker.post("read", [&] {
    started.set_value();
    gate.wait();
    ++ran;
  });
  ASSERT_TRUE(first.taken);
  started.get_future().wait();
  SerialWorker::Posted second = worker.post("read", [&] { ++ran; });
  EXPECT_TRUE(second.taken);
  EXPECT_FALSE(second.replaced);
  gate.open();
  ASSERT_TRUE(worker.wait_idle(10s));
  EXPECT_EQ(ran.load(), 2);
}

// stop_taking refuses new jobs, keyed or not, but every job already queued
// still runs, in its order: what was asked before the end is done.
TEST(SerialWorker, StopTakingRunsWhatWasQueued) {
  SerialWorker worker;
  Gate gate;
  std::promise<void> started;
  std::mutex m;
  std::vector<int> order;
  ASSERT_TRUE(worker.post([&] {
    started.set_value();
    gate.wait();
  }));
  started.get_future().wait();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(worker.post([&, i] {
      std::lock_guard<std::mutex> g(m);
      order.push_back(i);
    }));
  }
  worker.stop_taking();
  EXPECT_FALSE(worker.post([&] { order.push_back(99); }));
  EXPECT_FALSE(worker.post("k", [&] { order.push_back(98); }).taken);
  gate.open();
  ASSERT_TRUE(worker.wait_idle(10s));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// The last job runs after every job queued before it, and nothing is taken
// after it, keyed or not.
TEST(SerialWorker, TheLastJobRunsAfterTheOthersAndIsTheLast) {
  SerialWorker worker;
  Gate gate;
  std::promise<void> started;
  std::mutex m;
  std::string order;
  auto note = [&](char c) {
    return [&, c] {
      std::lock_guard<std::mutex> g(m);
      order += c;
    };
  };
  ASSERT_TRUE(worker.post([&] {
    started.set_value();
    gate.wait();
  }));
  started.get_future().wait();
  ASSERT_TRUE(worker.post(note('a')));
  ASSERT_TRUE(worker.post("k", note('b')).taken);
  EXPECT_TRUE(worker.post_last(note('z')));
  EXPECT_FALSE(worker.post(note('x')));
  EXPECT_FALSE(worker.post("k", note('y')).taken) << "a keyed job took a place before the last";
  EXPECT_FALSE(worker.post_last(note('w')));
  gate.open();
  ASSERT_TRUE(worker.wait_idle(10s));
  EXPECT_EQ(order, "abz");
}

TEST(SerialWorker, KnowsItsOwnThread) {
  SerialWorker worker;
  std::promise<bool> inside;
  ASSERT_TRUE(worker.post([&] { inside.set_value(worker.on_worker_thread()); }));
  EXPECT_TRUE(inside.get_future().get());
  EXPECT_FALSE(worker.on_worker_thread());
}

}  // namespace
}  // namespace bm
