#include "runtime/main_context.h"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace bm {

void run_in_main_context(GMainContext* context, const std::function<void()>& fn) {
  struct Job {
    const std::function<void()>* fn = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
  } job;
  job.fn = &fn;
  g_main_context_invoke(
      context,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        std::exception_ptr error;
        try {
          (*j->fn)();
        } catch (...) {
          error = std::current_exception();
        }
        // Told under the lock: once the waiter sees it done, the job is gone.
        std::lock_guard<std::mutex> g(j->mutex);
        j->error = std::move(error);
        j->done = true;
        j->cv.notify_one();
        return G_SOURCE_REMOVE;
      },
      &job);
  std::unique_lock<std::mutex> lock(job.mutex);
  job.cv.wait(lock, [&] { return job.done; });
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace bm
