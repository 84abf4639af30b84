#include "fakes/poison.h"

#include "email/popup_queue.h"
#include "store/database.h"

namespace bm::fakes {

namespace {

struct CrashedHolder {};

// Holds the lock while an exception unwinds through the holder.
template <class Lock>
void crash_while_holding(Lock lock) {
  try {
    auto held = lock();
    throw CrashedHolder{};
  } catch (const CrashedHolder&) {
  }
}

}  // namespace

void poison(Database& db) {
  crash_while_holding([&] { return db.lock(); });
}

void poison(PopupQueue& queue) {
  crash_while_holding([&] { return queue.lock(); });
}

std::size_t queued(PopupQueue& queue) {
  Result<PopupQueue::Held> held = queue.lock();
  return held ? held->items().size() : 0;
}

}  // namespace bm::fakes
