// A mutex that a crashed holder poisons. A fatal error (or an exception)
// that unwinds through a holder may leave what the mutex guards half
// changed: the guard that unwinds marks the mutex, and every later lock
// sees the mark. Each user decides what a poisoned lock means to it.
#pragma once

#include <cstddef>
#include <exception>
#include <mutex>
#include <utility>

#include "status.h"

namespace bm {

class PoisoningMutex;

namespace detail {
// The latest marks that this thread's guards made.
struct ThreadMarks {
  static constexpr std::size_t kRing = 8;
  PoisoningMutex* ring[kRing] = {};
  std::size_t made = 0;  // marks made on this thread, counted from its start
};
inline thread_local ThreadMarks t_marks;
}  // namespace detail

class PoisoningMutex {
 public:
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) mutex_->mark();
    }

    bool owns() const noexcept { return lock_.owns_lock(); }
    // Gives the lock up unmarked, before the holder's work began.
    void unlock() noexcept { lock_.unlock(); }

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
    if (marks_ > 0) return Error{"lock poisoned"};
    return g;
  }

  // A point in this thread's work. forgive() takes back the marks that this
  // thread's guards made since, for an exception that the thread answers and
  // goes on from: running out of memory, where what the guards held was
  // rolled back as it unwound. Marks of other threads stay.
  class MarksSince {
   public:
    MarksSince() noexcept : from_(detail::t_marks.made) {}
    void forgive() const noexcept {
      detail::ThreadMarks& t = detail::t_marks;
      // The ring keeps the latest marks only; older ones stay.
      std::size_t first = from_;
      if (t.made - first > t.kRing) first = t.made - t.kRing;
      for (std::size_t k = first; k < t.made; ++k) {
        PoisoningMutex* m = t.ring[k % t.kRing];
        std::lock_guard<std::mutex> g(m->mutex_);
        --m->marks_;
      }
      t.made = from_;
    }

   private:
    std::size_t from_;
  };

 private:
  // With mutex_ held.
  void mark() noexcept {
    detail::ThreadMarks& t = detail::t_marks;
    ++marks_;
    t.ring[t.made % t.kRing] = this;
    ++t.made;
  }

  std::mutex mutex_;
  int marks_ = 0;  // guarded by mutex_: poisoned while above 0
};

}  // namespace bm
