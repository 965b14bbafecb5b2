#include "threads/worker_pool.h"

#include <utility>

namespace bf {

WorkerPool::WorkerPool(int max_threads)
    // Shared (not exclusive) threads: created when a job needs one, kept by
    // GLib for later pools once idle. Jobs left queued at the end go with
    // `queued_`.
    : threads_(g_thread_pool_new(&WorkerPool::run_next, this, max_threads, /*exclusive=*/FALSE,
                                 nullptr)) {}

WorkerPool::~WorkerPool() {
  stop_.request_stop();
  g_thread_pool_free(threads_, /*immediate=*/TRUE, /*wait_=*/TRUE);
}

void WorkerPool::submit(Job job) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    queued_.push_back(std::move(job));
  }
  g_thread_pool_push(threads_, GINT_TO_POINTER(1), nullptr);  // GLib refuses a null item
}

void WorkerPool::run_next(gpointer, gpointer data) {
  auto* pool = static_cast<WorkerPool*>(data);
  Job job;
  {
    const std::lock_guard<std::mutex> hold(pool->lock_);
    if (pool->queued_.empty()) return;
    job = std::move(pool->queued_.front());
    pool->queued_.pop_front();
  }
  job(pool->stop_.get_token());
}

}  // namespace bf
