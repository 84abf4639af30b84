// The e-mails that wait for the prompt window.
#pragma once

#include <mutex>
#include <vector>

#include "model.h"
#include "status.h"

namespace bm {

class PopupQueue {
 public:
  // Fails (appending nothing) when the queue's lock is poisoned.
  Status append(const std::vector<PendingEmail>& emails);
  // Takes the whole list, leaving it empty; an empty list when poisoned.
  std::vector<PendingEmail> take_all();
  std::size_t size() const;

  void poison_for_test() { std::lock_guard<std::mutex> g(mutex_); poisoned_ = true; }

 private:
  mutable std::mutex mutex_;
  std::vector<PendingEmail> items_;
  bool poisoned_ = false;
};

}  // namespace bm
