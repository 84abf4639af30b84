/*
 * Runs queued jobs one at a time on a thread of its own. post, post_last, close and stop_taking
 * change the shared queue and the flags taking_ and closed_ under mutex_, then wake run. run takes
 * the front job, runs it with the lock let go, and signals idle_ after each job, which is what
 * wait_idle and busy read. close empties the queue and sets closed_, so run returns once the
 * running job ends; the destructor relies on that before join.
 */
#include "runtime/serial_worker.h"

#include <utility>

namespace bm {

SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() {
  (void)close();  // nothing of a job that never ran needs more than its destructor here
  // join returns only after the job running at close has finished, because close left nothing else
  // in the queue.
  thread_.join();
}

bool SerialWorker::post(Job job) { return post(std::string(), std::move(job)).taken; }

SerialWorker::Posted SerialWorker::post(std::string key, Job job) {
  Posted posted;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!taking_) return posted;
    posted.taken = true;
    // An empty key never replaces anything, so the plain post always appends.
    if (!key.empty()) {
      for (Entry& waiting : jobs_) {
        if (waiting.key != key) continue;
        posted.replaced = std::move(waiting.job);
        waiting.job = std::move(job);
        return posted;  // the worker knows of a job here already
      }
    }
    jobs_.push_back(Entry{std::move(key), std::move(job)});
  }
  // Notifying after the lock is let go means the woken worker does not block on mutex_ straight
  // away.
  wake_.notify_one();
  return posted;
}

bool SerialWorker::post_last(Job job) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!taking_) return false;
    jobs_.push_back(Entry{std::string(), std::move(job)});
    taking_ = false;
  }
  wake_.notify_one();
  return true;
}

std::deque<SerialWorker::Job> SerialWorker::close() {
  std::deque<Job> dropped;
  {
    std::lock_guard<std::mutex> g(mutex_);
    taking_ = false;
    closed_ = true;
    for (Entry& e : jobs_) dropped.push_back(std::move(e.job));
    jobs_.clear();
  }
  wake_.notify_one();
  idle_.notify_all();
  return dropped;
}

void SerialWorker::stop_taking() {
  std::lock_guard<std::mutex> g(mutex_);
  taking_ = false;
}

bool SerialWorker::busy() const {
  std::lock_guard<std::mutex> g(mutex_);
  return running_ || !jobs_.empty();
}

bool SerialWorker::wait_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, timeout, [&] { return !running_ && jobs_.empty(); });
}

void SerialWorker::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // After stop_taking, queued jobs still run; the loop ends only when closed_ is set and the
    // queue is empty.
    wake_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // closed
    Job job = std::move(jobs_.front().job);
    jobs_.pop_front();
    running_ = true;
    // The job runs unlocked, so post, busy and close are not held up by it, and a job may post to
    // this same worker.
    lock.unlock();
    job();
    job = nullptr;  // what it holds goes before it counts as done
    lock.lock();
    running_ = false;
    // wait_idle rechecks its condition on each wake, since another job may already be waiting.
    idle_.notify_all();
  }
}

}  // namespace bm
