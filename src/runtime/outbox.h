// Answers that worker threads hand to one owner thread. The owner makes a
// slot for each piece of work before the work starts; a worker moves the
// answer, plain data, into its slot and hands the slot in, which allocates
// nothing and touches nothing else of the owner's, then the owner is woken.
// What the owner keeps for the work (objects that may live on its thread
// alone) never leaves the owner's side: it finds it again by the slot's id.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <utility>

namespace bm {

template <class T>
class Outbox {
 public:
  struct Item {
    std::uint64_t id = 0;
    T value{};
  };

  // Where one answer goes; copyable, so that a job may carry it.
  class Slot {
   public:
    Slot() = default;
    std::uint64_t id() const { return node_.empty() ? 0 : node_.front().id; }

   private:
    friend class Outbox;
    std::list<Item> node_;  // one item, spliced into the outbox as it is handed in
  };

  // `wake` tells the owner that answers wait; it is called on the worker
  // after each one, and must be safe to call from any thread.
  explicit Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // On the owner's thread: it allocates.
  Slot slot(std::uint64_t id) {
    Slot s;
    s.node_.push_back(Item{id, T{}});
    return s;
  }

  // On a worker. A slot handed in twice, or one without an item, is ignored.
  void deliver(Slot& slot, T value) noexcept {
    if (slot.node_.empty()) return;
    slot.node_.front().value = std::move(value);
    {
      std::lock_guard<std::mutex> g(mutex_);
      items_.splice(items_.end(), slot.node_);
      waiting_.store(true, std::memory_order_release);
    }
    wake_();
  }

  // On the owner's thread: every answer handed in so far, in the order they came.
  std::list<Item> take() {
    std::list<Item> out;
    std::lock_guard<std::mutex> g(mutex_);
    out.swap(items_);
    waiting_.store(false, std::memory_order_release);
    return out;
  }

  bool waiting() const { return waiting_.load(std::memory_order_acquire); }

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::list<Item> items_;
  std::atomic<bool> waiting_{false};
};

}  // namespace bm
