// A thread of its own that runs the jobs handed to it one after another, in
// the order they came: the one who hands a job over never waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace bm {

class SerialWorker {
 public:
  using Job = std::function<void()>;

  SerialWorker();
  // Closes (the jobs not started are dropped here) and waits for the running one.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues `job` behind the others; false once closed (the job is not run).
  bool post(Job job);

  // Takes no more jobs; the running one, if any, finishes. Answers the jobs
  // that had not started, for the caller to let go of on its own thread.
  std::deque<Job> close();

  // True while a job runs or waits.
  bool busy() const;
  // Waits at most `timeout` for the worker to have nothing to run; answers
  // whether it has nothing.
  bool wait_idle(std::chrono::milliseconds timeout) const;

  bool on_worker_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;          // a job came, or closed
  mutable std::condition_variable idle_;  // a job ended
  std::deque<Job> jobs_;
  bool running_ = false;
  bool closed_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace bm
