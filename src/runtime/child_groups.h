// The process groups of the children that must not outlive the program: each
// is killed as the program ends, however it ends. No locks: a crash may come
// on a thread in the middle of noting one, and ending them must still work.
#pragma once

#include <sys/types.h>

namespace bm {

// The most groups noted at once; the program runs one or two.
inline constexpr int kMaxChildGroups = 64;

// One place in the registry, taken before the child starts and held until
// its leader is reaped.
class ChildGroupSlot {
 public:
  enum class Taken { Yes, Ended, Full };

  ChildGroupSlot();  // takes a place; see taken()
  // Forgets the group, if forget() has not: this must come before the
  // leader's reap, which frees its pid and with it the group id.
  ~ChildGroupSlot();
  ChildGroupSlot(const ChildGroupSlot&) = delete;
  ChildGroupSlot& operator=(const ChildGroupSlot&) = delete;

  // Yes, or why no place was taken: the groups have ended (the program is
  // ending), or every place is in use.
  Taken taken() const { return taken_; }

  // The child leads its group now: from here on the end kills the group.
  // False when the groups ended meanwhile: the caller ends its child itself.
  [[nodiscard]] bool hold(pid_t leader);

  // Forgets the group now, as the destructor would; before reaping its leader.
  void forget() noexcept;

 private:
  int index_ = -1;
  Taken taken_ = Taken::Full;
};

// Kills every noted group (SIGKILL) and makes every later slot fail (Ended).
// Async-signal-safe; from any thread, any number of times.
void end_child_groups() noexcept;

// Whether end_child_groups has been called.
bool child_groups_ended() noexcept;

}  // namespace bm
