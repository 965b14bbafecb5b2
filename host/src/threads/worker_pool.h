// A bounded pool of worker threads for work that must stay off the UI thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace bf {

// Runs jobs on at most `max_threads` threads, in the order they were
// submitted. A thread starts when a job finds none free and ends after a
// while without work, so an idle program keeps none. Destroying the pool
// drops the jobs that have not started, asks the running ones to stop
// through their stop token, and waits for them to return: no job outlives
// its pool. Its own threads and a standard mutex (not GLib's pool, whose
// locks ThreadSanitizer cannot see) hand the jobs over.
class WorkerPool {
 public:
  using Job = std::function<void(std::stop_token)>;

  // A thread ends once it has waited `idle_end` for a job.
  explicit WorkerPool(int max_threads,
                      std::chrono::milliseconds idle_end = std::chrono::seconds(15));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job`; it runs on a worker thread as soon as one is free.
  void submit(Job job);

 private:
  using Threads = std::list<std::jthread>;
  void work(const std::stop_token& stop, Threads::iterator self);

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_end_;
  std::mutex lock_;
  std::condition_variable_any wake_;
  std::deque<Job> queued_;
  std::size_t idle_ = 0;
  Threads threads_;
  std::vector<std::jthread> ended_;  // threads that left for want of work, to be joined
};

}  // namespace bf
