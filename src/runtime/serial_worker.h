// A thread of its own that runs the jobs handed to it one after another, in
// the order they came: the one who hands a job over never waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace bm {

class SerialWorker {
 public:
  using Job = std::function<void()>;

  // What post answers: whether the job was taken, and the waiting job of the
  // same key it took the place of (empty when none waited).
  struct Posted {
    bool taken = false;
    Job replaced;
  };

  SerialWorker();
  // Closes (the jobs not started are dropped here) and waits for the running one.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues `job` behind the others; false once closed (the job is not run).
  bool post(Job job);
  // The same, in place of the job posted under `key` that has not started
  // yet: that one leaves the queue without running and is handed back, for
  // the caller to let go of on its own thread, and the new job takes its
  // place in the queue (a newer call of what already waits keeps its turn).
  // Without one waiting, the new job goes behind the others. At most one job
  // of a key ever waits.
  Posted post(std::string key, Job job);
  // Queues `job` behind the others and takes no more jobs after it: it is
  // the last to run. False, the job not run, when no more were taken already.
  bool post_last(Job job);

  // Takes no more jobs; the running one, if any, finishes. Answers the jobs
  // that had not started, for the caller to let go of on its own thread.
  std::deque<Job> close();
  // Takes no more jobs; those already queued still run, in their order.
  void stop_taking();

  // True while a job runs or waits.
  bool busy() const;
  // Waits at most `timeout` for the worker to have nothing to run; answers
  // whether it has nothing.
  bool wait_idle(std::chrono::milliseconds timeout) const;

  bool on_worker_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  struct Entry {
    std::string key;  // empty: replaced by none
    Job job;
  };
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;          // a job came, or closed
  mutable std::condition_variable idle_;  // a job ended
  std::deque<Entry> jobs_;
  bool running_ = false;
  bool taking_ = true;  // new jobs are queued
  bool closed_ = false;  // queued jobs are dropped, the thread ends
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace bm
