#include "threads/worker_pool.h"

#include <memory>
#include <utility>

namespace bf {

WorkerPool::WorkerPool(int max_threads)
    // Shared (not exclusive) threads: created when a job needs one, kept by
    // GLib for later pools once idle. Jobs left queued at the end are freed by
    // the item destructor.
    : threads_(g_thread_pool_new_full(
          &WorkerPool::run_job, this, [](gpointer job) { delete static_cast<Job*>(job); },
          max_threads, /*exclusive=*/FALSE, nullptr)) {}

WorkerPool::~WorkerPool() {
  stop_.request_stop();
  g_thread_pool_free(threads_, /*immediate=*/TRUE, /*wait_=*/TRUE);
}

void WorkerPool::submit(Job job) { g_thread_pool_push(threads_, new Job(std::move(job)), nullptr); }

void WorkerPool::run_job(gpointer job, gpointer pool) {
  const std::unique_ptr<Job> owned(static_cast<Job*>(job));
  (*owned)(static_cast<WorkerPool*>(pool)->stop_.get_token());
}

}  // namespace bf
