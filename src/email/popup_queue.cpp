#include "email/popup_queue.h"

namespace bm {

Status PopupQueue::append(const std::vector<PendingEmail>& emails) {
  std::lock_guard<std::mutex> g(mutex_);
  if (poisoned_) return Error{"the prompt queue's lock is poisoned"};
  items_.insert(items_.end(), emails.begin(), emails.end());
  return {};
}

std::vector<PendingEmail> PopupQueue::take_all() {
  std::lock_guard<std::mutex> g(mutex_);
  if (poisoned_) return {};
  std::vector<PendingEmail> out;
  out.swap(items_);
  return out;
}

std::size_t PopupQueue::size() const {
  std::lock_guard<std::mutex> g(mutex_);
  return items_.size();
}

}  // namespace bm
