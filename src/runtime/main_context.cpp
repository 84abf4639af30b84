#include "runtime/main_context.h"

#include <exception>
#include <string>
#include <utility>

#include "runtime/crash.h"

namespace bm {

// The owner's one source in the context: ready while work waits. The threads
// that hand work in only wake the context (which any thread may do); the
// source itself is made, read and let go of on the owner's thread.
struct ContextOwner::Source {
  GSource base;
  ContextOwner* owner;

  static bool waiting(GSource* s) {
    ContextOwner* o = reinterpret_cast<Source*>(s)->owner;
    std::lock_guard<std::mutex> g(o->mutex_);
    return !o->queue_.empty();
  }
  static gboolean prepare(GSource* s, gint* timeout) {
    *timeout = -1;
    return waiting(s);
  }
  static gboolean check(GSource* s) { return waiting(s); }
  static gboolean dispatch(GSource* s, GSourceFunc, gpointer) {
    reinterpret_cast<Source*>(s)->owner->run_handed_in();
    return G_SOURCE_CONTINUE;
  }
};

ContextOwner::ContextOwner(GMainContext* context)
    : context_(context ? context : g_main_context_default()), thread_(std::this_thread::get_id()) {
  if (!g_main_context_acquire(context_)) fatal("the main context is held by another thread");
  static GSourceFuncs funcs = {&Source::prepare, &Source::check, &Source::dispatch, nullptr, nullptr, nullptr};
  source_ = g_source_new(&funcs, sizeof(Source));
  reinterpret_cast<Source*>(source_)->owner = this;
  g_source_set_priority(source_, G_PRIORITY_DEFAULT);
  g_source_attach(source_, context_);
}

ContextOwner::~ContextOwner() {
  require("the owner of a main context was let go of");
  stop();
  g_source_unref(source_);
  g_main_context_release(context_);
}

void ContextOwner::require(std::string_view what, std::source_location where) const {
  if (!here()) fatal(std::string(what) + " off the window's thread", where);
}

bool ContextOwner::run(const Work& work) {
  if (here()) {
    work();
    return true;
  }
  struct Job {
    bool done = false;
    std::exception_ptr error;
  } job;
  Parcel parcel([this, &work, &job] {
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    // Told under the lock: once the caller sees it done, the job is gone.
    std::lock_guard<std::mutex> g(mutex_);
    job.error = std::move(error);
    job.done = true;
    ran_.notify_all();
  });
  if (!post(parcel)) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  ran_.wait(lock, [&] { return job.done || stopped_; });
  if (!job.done) return false;  // dropped unrun: the owner stopped first
  if (job.error) std::rethrow_exception(job.error);
  return true;
}

bool ContextOwner::post(Parcel& parcel) noexcept {
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (stopped_ || parcel.node_.empty()) return false;
    queue_.splice(queue_.end(), parcel.node_);
  }
  g_main_context_wakeup(context_);
  return true;
}

void ContextOwner::run_handed_in() {
  require("work handed to the window's thread ran");
  // What was handed in before this turn, one at a time: what comes while it
  // runs waits for the next turn, so the other sources get theirs.
  std::size_t turn;
  {
    std::lock_guard<std::mutex> g(mutex_);
    turn = queue_.size();
  }
  for (; turn > 0; --turn) {
    std::list<Work> one;
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (queue_.empty()) return;
      one.splice(one.end(), queue_, queue_.begin());
    }
    try {
      one.front()();
    } catch (...) {
      fatal("work handed to the window's thread failed");
    }
  }
}

void ContextOwner::serve_until(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
  using std::chrono::steady_clock;
  require("the main context was served");
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
  if (done() || left.count() <= 0) return;
  // Wakes the wait at the deadline, when nothing else does.
  GSource* timer = g_timeout_source_new(static_cast<guint>(left.count()));
  g_source_set_callback(timer, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(timer, context_);
  while (!done() && steady_clock::now() < deadline) g_main_context_iteration(context_, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
}

void ContextOwner::stop() {
  require("the owner of a main context stopped");
  std::list<Work> dropped;  // let go of here, on the owner's thread
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (stopped_) return;
    stopped_ = true;
    dropped.swap(queue_);
  }
  ran_.notify_all();
  g_source_destroy(source_);
}

}  // namespace bm
