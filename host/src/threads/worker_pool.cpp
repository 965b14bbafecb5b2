#include "threads/worker_pool.h"

#include <utility>

namespace bf {

WorkerPool::WorkerPool(int max_threads, std::chrono::milliseconds idle_end)
    : max_threads_(max_threads > 0 ? static_cast<std::size_t>(max_threads) : 1),
      idle_end_(idle_end) {}

WorkerPool::~WorkerPool() {
  Threads running;
  std::vector<std::jthread> ended;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    queued_.clear();
    // Every running job hears the stop at once, and no thread that wakes
    // up from here on takes itself off the list: each is joined below.
    for (std::jthread& t : threads_) t.request_stop();
    running.swap(threads_);
    ended.swap(ended_);
  }
}

void WorkerPool::submit(Job job) {
  std::vector<std::jthread> ended;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    queued_.push_back(std::move(job));
    ended.swap(ended_);
    if (idle_ < queued_.size() && threads_.size() < max_threads_) {
      // The thread takes the lock before it looks at its own handle.
      auto self = threads_.emplace(threads_.end());
      *self = std::jthread([this, self](const std::stop_token& stop) { work(stop, self); });
    } else {
      wake_.notify_one();
    }
  }
  // `ended` joins the threads that left, outside the lock they released.
}

void WorkerPool::work(const std::stop_token& stop, Threads::iterator self) {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stop.stop_requested()) {
    if (queued_.empty()) {
      ++idle_;
      const bool woken = wake_.wait_for(hold, stop, idle_end_, [this] { return !queued_.empty(); });
      --idle_;
      if (!woken) {
        if (!stop.stop_requested()) {
          // Out of work: the next submit joins this thread.
          ended_.push_back(std::move(*self));
          threads_.erase(self);
        }
        return;
      }
    }
    Job job = std::move(queued_.front());
    queued_.pop_front();
    hold.unlock();
    job(stop);
    hold.lock();
  }
}

}  // namespace bf
