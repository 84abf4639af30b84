// A mutex that a crashed holder poisons. A fatal error (or an exception)
// that unwinds through a holder may leave what the mutex guards half
// changed: the guard that unwinds marks the mutex, and every later lock
// sees the mark. Each user decides what a poisoned lock means to it.
//
// Running out of memory is the exception: within_memory answers it, and what
// the guards held was rolled back as it unwound. A mark made inside its
// reach (a MarksSince) waits for its thread's verdict, which comes as the
// exception reaches within_memory: taken back for a bad_alloc, kept for any
// other exception or when nothing catches it there. Until then another
// thread's lock waits rather than take the mark for a crash.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <utility>

#include "status.h"

namespace bm {

class PoisoningMutex;

namespace detail {
struct Mark {
  PoisoningMutex* mutex = nullptr;
  bool pending = false;  // awaits its thread's verdict
};
// The latest marks that this thread's guards made.
struct ThreadMarks {
  static constexpr std::size_t kRing = 8;
  Mark ring[kRing] = {};
  std::size_t made = 0;     // marks made on this thread, counted from its start
  int within = 0;           // MarksSince alive on this thread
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
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) mutex_->mark(lock_);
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

  // Waits for the lock, and for the verdict on another thread's pending mark;
  // fails with "lock poisoned" (the lock given up again) when a holder
  // crashed. This thread's own pending marks count as crashes: its verdict
  // cannot come while it waits.
  Result<Guard> lock() {
    Guard g(*this);
    const int own = own_pending();
    cv_.wait(g.lock_, [&] { return pending_ <= own; });
    if (marks_ > 0 || pending_ > 0) return Error{"lock poisoned"};
    return g;
  }

  // A point in this thread's work, and the reach of within_memory: the marks
  // this thread's guards make from here on wait for its verdict. forgive()
  // takes them back, for an exception that the thread answers and goes on
  // from: running out of memory, where what the guards held was rolled back
  // as it unwound. Those not forgiven when it goes are kept. Marks of other
  // threads stay.
  class MarksSince {
   public:
    MarksSince() noexcept : from_(detail::t_marks.made) { ++detail::t_marks.within; }
    ~MarksSince() {
      settle(false);
      --detail::t_marks.within;
    }
    MarksSince(const MarksSince&) = delete;
    MarksSince& operator=(const MarksSince&) = delete;

    void forgive() const noexcept {
      settle(true);
      detail::t_marks.made = from_;
    }

   private:
    void settle(bool forgiven) const noexcept {
      detail::ThreadMarks& t = detail::t_marks;
      // The ring keeps the latest marks only; older ones were kept as they fell out.
      std::size_t first = from_;
      if (t.made - first > t.kRing) first = t.made - t.kRing;
      for (std::size_t k = first; k < t.made; ++k) {
        detail::Mark& m = t.ring[k % t.kRing];
        if (m.pending) {
          m.pending = false;
          m.mutex->settle(forgiven);
        } else if (forgiven) {
          std::lock_guard<std::mutex> g(m.mutex->mutex_);
          --m.mutex->marks_;
        }
      }
    }
    std::size_t from_;
  };

 private:
  // With mutex_ held through `held`, which it lets go.
  void mark(std::unique_lock<std::mutex>& held) noexcept {
    detail::ThreadMarks& t = detail::t_marks;
    const bool pending = t.within > 0;
    if (pending) ++pending_;
    else ++marks_;
    detail::Mark& slot = t.ring[t.made % t.kRing];
    const detail::Mark dropped = slot;
    slot = {this, pending};
    ++t.made;
    held.unlock();
    // A mark too old to be forgiven any more is kept.
    if (dropped.pending) dropped.mutex->settle(false);
  }

  // The verdict on one pending mark.
  void settle(bool forgiven) noexcept {
    {
      std::lock_guard<std::mutex> g(mutex_);
      --pending_;
      if (!forgiven) ++marks_;
    }
    cv_.notify_all();
  }

  // This thread's pending marks on this mutex (only it changes them).
  int own_pending() const noexcept {
    const detail::ThreadMarks& t = detail::t_marks;
    int n = 0;
    for (const detail::Mark& m : t.ring) n += m.pending && m.mutex == this;
    return n;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  int marks_ = 0;    // guarded by mutex_: poisoned while above 0
  int pending_ = 0;  // guarded by mutex_: marks awaiting their verdict
};

}  // namespace bm
