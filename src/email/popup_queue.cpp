/*
 * A list of pending e-mails behind a poisoning mutex; every access goes through lock(), whose Held
 * keeps the guard for as long as it lives.
 */
#include "email/popup_queue.h"

namespace bm {

Result<PopupQueue::Held> PopupQueue::lock() {
  Result<PoisoningMutex::Guard> guard = mutex_.lock();
  if (!guard) return Error{"the prompt queue's lock is poisoned"};
  // Held takes the guard, so the list stays locked until the caller drops Held.
  return Held(std::move(guard).value(), items_);
}

Status PopupQueue::append(const std::vector<PendingEmail>& emails) {
  BM_TRY_ASSIGN(Held held, lock());
  held.items().insert(held.items().end(), emails.begin(), emails.end());
  return {};
}

std::vector<PendingEmail> PopupQueue::take_all() {
  Result<Held> held = lock();
  std::vector<PendingEmail> out;
  if (held) out.swap(held->items());  // poisoned: the list stays as it is
  return out;
}

}  // namespace bm
