#include "runtime/main_context.h"

#include <condition_variable>
#include <mutex>
#include <new>

namespace bm {

void run_in_main_context(GMainContext* context, const std::function<void()>& fn) {
  struct Job {
    const std::function<void()>* fn = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool out_of_memory = false;
  } job;
  job.fn = &fn;
  g_main_context_invoke(
      context,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        bool out_of_memory = false;
        try {
          (*j->fn)();
        } catch (const std::bad_alloc&) {
          out_of_memory = true;
        }
        // Told under the lock: once the waiter sees it done, the job is gone.
        std::lock_guard<std::mutex> g(j->mutex);
        j->out_of_memory = out_of_memory;
        j->done = true;
        j->cv.notify_one();
        return G_SOURCE_REMOVE;
      },
      &job);
  std::unique_lock<std::mutex> lock(job.mutex);
  job.cv.wait(lock, [&] { return job.done; });
  if (job.out_of_memory) throw std::bad_alloc();
}

}  // namespace bm
