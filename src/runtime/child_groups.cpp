#include "runtime/child_groups.h"

#include <sched.h>
#include <signal.h>

#include <atomic>
#include <cerrno>

namespace bm {

namespace {

// A place holds a group's leader (> 0) or one of these.
constexpr pid_t kFree = 0;
constexpr pid_t kReserved = -1;  // taken; its child is not started yet
constexpr pid_t kKilling = -2;   // the end is signalling its group right now
constexpr pid_t kKilled = -3;    // the end has killed its group; the leader waits to be reaped

static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the end may run in a signal handler");

constinit std::atomic<pid_t> g_slots[kMaxChildGroups]{};
constinit std::atomic<bool> g_ended{false};

}  // namespace

ChildGroupSlot::ChildGroupSlot() {
  if (g_ended.load()) {
    taken_ = Taken::Ended;
    return;
  }
  for (int i = 0; i < kMaxChildGroups; ++i) {
    pid_t expected = kFree;
    if (g_slots[i].compare_exchange_strong(expected, kReserved)) {
      index_ = i;
      taken_ = Taken::Yes;
      return;
    }
  }
}

ChildGroupSlot::~ChildGroupSlot() { forget(); }

bool ChildGroupSlot::hold(pid_t leader) {
  if (index_ < 0 || leader <= 0) return false;
  g_slots[index_].store(leader);
  // The end raises the flag before it looks at the places: either it sees
  // this leader, or this sees the flag.
  return !g_ended.load();
}

void ChildGroupSlot::forget() noexcept {
  if (index_ < 0) return;
  std::atomic<pid_t>& slot = g_slots[index_];
  for (;;) {
    pid_t v = slot.load();
    if (v == kKilling) {  // one kill() away from done; the leader must stay unreaped until then
      sched_yield();
      continue;
    }
    if (slot.compare_exchange_weak(v, kFree)) break;
  }
  index_ = -1;
}

void end_child_groups() noexcept {
  const int saved_errno = errno;
  g_ended.store(true);
  for (std::atomic<pid_t>& slot : g_slots) {
    pid_t v = slot.load();
    // Only the one who marks a place kills its group: a leader read here and
    // reaped meanwhile would leave its group id to a stranger.
    if (v > 0 && slot.compare_exchange_strong(v, kKilling)) {
      ::kill(-v, SIGKILL);
      slot.store(kKilled);
    }
  }
  errno = saved_errno;
}

bool child_groups_ended() noexcept { return g_ended.load(); }

}  // namespace bm
