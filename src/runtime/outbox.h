// Answers that worker threads hand to the thread that owns a main context,
// through its one way in (ContextOwner::post). The owner makes a slot for
// each piece of work before the work starts; a worker moves the answer,
// plain data, into its slot and hands the slot in, which allocates nothing
// and touches nothing else of the owner's. What the owner keeps for the work
// (objects that may live on its thread alone) never leaves the owner's side:
// it finds it again by the slot's id.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "runtime/main_context.h"

namespace bm {

template <class T>
class Outbox {
 public:
  using Take = std::function<void(std::uint64_t id, T value)>;

  // `take` gets each answer on the owner's thread, in the order they came.
  Outbox(ContextOwner& owner, Take take) : owner_(owner), take_(std::make_shared<Take>(std::move(take))) {}
  // On the owner's thread: an answer handed in that the owner has not run
  // yet goes nowhere.
  ~Outbox() { *take_ = nullptr; }
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // Where one answer goes; copyable, so that a job may carry it.
  class Slot {
   public:
    Slot() = default;

   private:
    friend class Outbox;
    struct Item {
      std::uint64_t id = 0;
      T value{};
    };
    std::shared_ptr<Item> item_;
    ContextOwner::Parcel parcel_;  // hands item_ to take_
  };

  // On the owner's thread: it allocates.
  Slot slot(std::uint64_t id) {
    Slot s;
    s.item_ = std::make_shared<typename Slot::Item>();
    s.item_->id = id;
    s.parcel_ = ContextOwner::Parcel([take = take_, item = s.item_] {
      if (*take) (*take)(item->id, std::move(item->value));
    });
    return s;
  }

  // On a worker. A slot handed in twice, or an empty one, is ignored; once
  // the owner has stopped, the answer is dropped with the slot.
  void deliver(Slot& slot, T value) noexcept {
    if (!slot.item_) return;
    slot.item_->value = std::move(value);
    slot.item_.reset();
    (void)owner_.post(slot.parcel_);  // refused only at the end: no answer is awaited then
  }

 private:
  ContextOwner& owner_;
  std::shared_ptr<Take> take_;  // read and cleared on the owner's thread only
};

}  // namespace bm
