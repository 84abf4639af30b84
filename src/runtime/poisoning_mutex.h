// A mutex that a crashed holder poisons. A fatal error (or an exception)
// that unwinds through a holder may leave what the mutex guards half
// changed: the guard that unwinds marks the mutex, and every later lock
// sees the mark. Each user decides what a poisoned lock means to it.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "status.h"

namespace bm {

class PoisoningMutex {
 public:
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) mutex_->poisoned_ = true;
    }

   private:
    friend class PoisoningMutex;
    explicit Guard(PoisoningMutex& m)
        : mutex_(&m), lock_(m.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}
    PoisoningMutex* mutex_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  // Waits for the lock; fails with "lock poisoned" (the lock given up again)
  // when a holder crashed.
  Result<Guard> lock() {
    Guard g(*this);
    if (poisoned_) return Error{"lock poisoned"};
    return g;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
};

}  // namespace bm
