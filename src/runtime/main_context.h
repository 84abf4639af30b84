// The thread that owns a GLib main context from start to exit (the window's
// thread owns the default one), and the one way for any other thread to have
// work run there: the work is handed to the owner's source in the context and
// the owner runs it; it never runs on the thread that handed it over, which
// g_main_context_invoke would do whenever no thread held the context.
#pragma once

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <source_location>
#include <string_view>
#include <thread>

namespace bm {

class ContextOwner {
 public:
  using Work = std::function<void()>;

  // Work handed over without a wait for it: one node, which the owner may
  // make beforehand, so that handing it in allocates nothing (an answer
  // after its write has committed). Copyable, so that a job may carry it.
  class Parcel {
   public:
    Parcel() = default;
    explicit Parcel(Work work) { node_.push_back(std::move(work)); }

   private:
    friend class ContextOwner;
    std::list<Work> node_;  // one work, spliced into the owner's queue as it is handed in
  };

  // On the thread that owns `context` (nullptr: the default one) from now
  // on: it holds the context until it lets the owner go.
  explicit ContextOwner(GMainContext* context = nullptr);
  ~ContextOwner();
  ContextOwner(const ContextOwner&) = delete;
  ContextOwner& operator=(const ContextOwner&) = delete;

  bool here() const { return std::this_thread::get_id() == thread_; }
  // A fatal error unless called on the owner's thread; `what` names what
  // was called there, for the crash text.
  void require(std::string_view what, std::source_location where = std::source_location::current()) const;

  // Runs `work` on the owner's thread and waits for it: at once when called
  // there; from any other thread it is handed in, and the caller waits until
  // the owner has run it. Whatever it throws there is thrown again here, for
  // the caller's guard. Once the owner has stopped, work from another thread
  // is not run (the program ends): false, at once, for a caller that came
  // after, and for one that still waited.
  [[nodiscard]] bool run(const Work& work);
  // Hands `parcel`'s work in and goes on at once: the owner runs what it is
  // handed in the order it came. May be called from any thread; a parcel
  // handed in once is empty. False once the owner has stopped: the work is
  // dropped, with the parcel on the caller's side. The work must not throw.
  bool post(Parcel& parcel) noexcept;

  // On the owner: runs the context, waiting in it between sources, until
  // `done()` or `deadline`, whichever comes first; a source that is ready at
  // every turn does not keep it past the deadline. `done` is asked after
  // each turn: what makes it true must wake the context (work handed in
  // does).
  void serve_until(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
  // On the owner, outside the work handed in: once the program will run no
  // more work of other threads. The work still waiting is dropped unrun, its
  // callers go on, and what comes later is refused: no thread waits on an
  // owner that is gone, and none runs the owner's work itself.
  void stop();

 private:
  struct Source;
  // The work handed in so far, in its order.
  void run_handed_in();

  GMainContext* const context_;
  const std::thread::id thread_;
  GSource* source_ = nullptr;  // the owner's: reads queue_
  mutable std::mutex mutex_;
  std::condition_variable ran_;  // a run's work ran, or the owner stopped
  std::list<Work> queue_;
  bool stopped_ = false;
};

}  // namespace bm
