// A main context of its own, owned by a thread of its own (as the window's
// thread owns the default one), which runs its loop once let in.
#pragma once

#include <glib.h>

#include <future>
#include <thread>

#include "runtime/main_context.h"

namespace bm::testing {

class ContextThread {
 public:
  // `serving`: the thread runs the loop at once; else it holds the context
  // without running it until serve().
  explicit ContextThread(bool serving = true) {
    if (serving) serve();
    owner_ = owned_.get_future().get();
  }
  ~ContextThread() {
    serve();
    started_.get_future().wait();
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  ContextThread(const ContextThread&) = delete;
  ContextThread& operator=(const ContextThread&) = delete;

  ContextOwner& owner() { return *owner_; }
  std::thread::id id() const { return thread_.get_id(); }
  GMainContext* context() const { return context_; }

  // Lets the thread run its loop (once).
  void serve() {
    if (!serving_) serve_.set_value();
    serving_ = true;
  }

 private:
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::promise<ContextOwner*> owned_;
  std::promise<void> serve_;
  std::promise<void> started_;
  bool serving_ = false;
  ContextOwner* owner_ = nullptr;
  std::thread thread_{[this] {
    g_main_context_push_thread_default(context_);
    {
      ContextOwner owner(context_);
      owned_.set_value(&owner);
      serve_.get_future().wait();
      // Told from inside the loop: a quit asked before the loop runs would be lost.
      GSource* started = g_idle_source_new();
      g_source_set_callback(
          started,
          [](gpointer self) -> gboolean {
            static_cast<ContextThread*>(self)->started_.set_value();
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
      g_source_attach(started, context_);
      g_source_unref(started);
      g_main_loop_run(loop_);
    }
    g_main_context_pop_thread_default(context_);
  }};
};

}  // namespace bm::testing
