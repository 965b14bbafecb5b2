// A bounded pool of worker threads for work that must stay off the UI thread.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>

namespace bf {

// Runs jobs on at most `max_threads` threads of GLib's thread pool, in the
// order they were submitted. Destroying the pool drops the jobs that have not
// started, asks the running ones to stop through their stop token, and waits
// for them to return: no job outlives its pool.
class WorkerPool {
 public:
  using Job = std::function<void(std::stop_token)>;

  explicit WorkerPool(int max_threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job`; it runs on a worker thread as soon as one is free.
  void submit(Job job);

 private:
  static void run_next(gpointer marker, gpointer pool);

  std::stop_source stop_;
  // The jobs wait here, under a standard mutex, and each item pushed to the
  // GLib pool only says "one more job": GLib's own locks are invisible to
  // ThreadSanitizer, which would otherwise see every hand-over as a race.
  std::mutex lock_;
  std::deque<Job> queued_;
  GThreadPool* threads_;
};

}  // namespace bf
