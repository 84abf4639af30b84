// The e-mails that wait for the prompt window: one mutex around the list.
#pragma once

#include <vector>

#include "model.h"
#include "runtime/poisoning_mutex.h"
#include "status.h"

namespace bm {

class PopupQueue {
 public:
  // The list, held under the queue's lock for as long as this lives.
  class Held {
   public:
    std::vector<PendingEmail>& items() const { return *items_; }

   private:
    friend class PopupQueue;
    Held(PoisoningMutex::Guard guard, std::vector<PendingEmail>& items) : guard_(std::move(guard)), items_(&items) {}
    PoisoningMutex::Guard guard_;
    std::vector<PendingEmail>* items_;
  };

  // Fails when a holder crashed: the lock is poisoned.
  Result<Held> lock();

  // Fails (appending nothing) when the queue's lock is poisoned.
  Status append(const std::vector<PendingEmail>& emails);
  // Takes the whole list, leaving it empty; an empty list when poisoned.
  std::vector<PendingEmail> take_all();

 private:
  PoisoningMutex mutex_;
  std::vector<PendingEmail> items_;  // guarded by mutex_
};

}  // namespace bm
