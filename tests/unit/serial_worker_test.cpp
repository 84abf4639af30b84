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

TEST(SerialWorker, KnowsItsOwnThread) {
  SerialWorker worker;
  std::promise<bool> inside;
  ASSERT_TRUE(worker.post([&] { inside.set_value(worker.on_worker_thread()); }));
  EXPECT_TRUE(inside.get_future().get());
  EXPECT_FALSE(worker.on_worker_thread());
}

}  // namespace
}  // namespace bm
