#include "runtime/serial_worker.h"

#include <utility>

namespace bm {

SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() {
  (void)close();  // nothing of a job that never ran needs more than its destructor here
  thread_.join();
}

bool SerialWorker::post(Job job) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (closed_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

std::deque<SerialWorker::Job> SerialWorker::close() {
  std::deque<Job> dropped;
  {
    std::lock_guard<std::mutex> g(mutex_);
    closed_ = true;
    dropped.swap(jobs_);
  }
  wake_.notify_one();
  idle_.notify_all();
  return dropped;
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
    wake_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // closed
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    running_ = true;
    lock.unlock();
    job();
    job = nullptr;  // what it holds goes before it counts as done
    lock.lock();
    running_ = false;
    idle_.notify_all();
  }
}

}  // namespace bm
