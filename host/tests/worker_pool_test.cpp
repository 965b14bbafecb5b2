/*
 * Exercises the pool with real threads: its limit on jobs running at once, the order of jobs, what
 * destruction does to running and queued work, and the end of idle threads. Jobs report through
 * atomics, and a Gate holds them where a test needs them still running. Since threads progress at
 * their own pace, the tests poll with eventually() before they check a result.
 */
#include "threads/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The threads of this process, as the kernel lists them.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// A gate the jobs wait at until the test opens it.
struct Gate {
  std::mutex lock;
  std::condition_variable opened_cv;
  bool opened = false;
  void open() {
    // Setting the flag under the lock keeps a waiter from missing the notification between its
    // test of the flag and its sleep. The gate never closes again, so later jobs go straight
    // through.
    const std::lock_guard<std::mutex> hold(lock);
    opened = true;
    opened_cv.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> hold(lock);
    opened_cv.wait(hold, [this] { return opened; });
  }
};

template <typename Predicate>
bool eventually(Predicate done) {
  // Gives up after about five seconds, so a condition that never comes true fails the test instead
  // of hanging here.
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

TEST(WorkerPool, RunsEveryJobOnAtMostItsThreads) {
  Gate gate;
  std::atomic<int> running{0}, most{0}, finished{0};
  {
    bf::WorkerPool pool(2);
    for (int i = 0; i < 6; ++i) {
      pool.submit([&](const std::stop_token&) {
        const int now = ++running;
        // Raises the maximum without a lock: a failed exchange reloads `seen`, and the loop ends
        // once `now` is stored or another job has recorded at least as much.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        gate.pass();
        --running;
        ++finished;
      });
    }
    // Both threads are now held at the gate, with four jobs still queued.
    ASSERT_TRUE(eventually([&] { return running.load() == 2; }));
    std::this_thread::sleep_for(50ms);  // a third thread would have started by now
    EXPECT_EQ(running.load(), 2);
    gate.open();
    ASSERT_TRUE(eventually([&] { return finished.load() == 6; }));
  }
  EXPECT_EQ(most.load(), 2);
}

TEST(WorkerPool, OneThreadRunsTheJobsInTheOrderTheyCame) {
  std::vector<int> ran;  // written by the pool's one thread only
  {
    bf::WorkerPool pool(1);
    for (int i = 0; i < 6; ++i)
      pool.submit([&ran, i](const std::stop_token&) { ran.push_back(i); });
    // Destroying the pool would drop what has not started: wait for the last.
    std::atomic<bool> last{false};
    // With a single thread taking jobs in order, this one can run only after the six before it
    // have finished.
    pool.submit([&last](const std::stop_token&) { last = true; });
    ASSERT_TRUE(eventually([&] { return last.load(); }));
  }
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(WorkerPool, DestroyingItStopsTheRunningJobsAndDropsTheQueued) {
  std::atomic<bool> heard_stop{false}, queued_ran{false}, began{false};
  {
    bf::WorkerPool pool(1);
    pool.submit([&](const std::stop_token& stop) {
      began = true;
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      heard_stop = true;
    });
    pool.submit([&](const std::stop_token&) { queued_ran = true; });
    // Without this wait the pool could be destroyed before the first job starts, and heard_stop
    // would stay false. That job also occupies the only thread, so the second one is still queued.
    ASSERT_TRUE(eventually([&] { return began.load(); }));
  }  // returns only once the running job has returned
  EXPECT_TRUE(heard_stop.load());
  EXPECT_FALSE(queued_ran.load());
}

TEST(WorkerPool, ThreadsLeftWithoutWorkEndAndComeBackForTheNextJob) {
  const std::size_t before = thread_count();
  // Threads may idle for 50 ms here, short enough for the test to see them end.
  bf::WorkerPool pool(3, 50ms);
  std::atomic<int> done{0};
  Gate gate;
  for (int i = 0; i < 3; ++i) {
    pool.submit([&](const std::stop_token&) {
      gate.pass();
      ++done;
    });
  }
  // The closed gate keeps all three jobs unfinished, so each needs its own thread.
  ASSERT_TRUE(eventually([&] { return thread_count() == before + 3; }));
  gate.open();
  ASSERT_TRUE(eventually([&] { return done.load() == 3; }));
  // An idle pool holds no thread.
  EXPECT_TRUE(eventually([&] { return thread_count() == before; })) << thread_count();
  // No pool thread is left at this point, so the job runs only if submit starts a new one.
  pool.submit([&](const std::stop_token&) { ++done; });
  EXPECT_TRUE(eventually([&] { return done.load() == 4; }));
}

}  // namespace
