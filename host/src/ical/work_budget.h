// A budget of expansion work for one feed, so that no recurrence rule, and
// no feed as a whole, can make the extraction run long whatever it holds.
#pragma once

#include <algorithm>
#include <cstdint>

namespace bf::ical {

// Counts steps of work: days and clock slots looked at, occurrences made,
// meetings kept among the earliest of the window.
// The feed has a total; each task (one event) may use at most a share of
// what is left of it.
class WorkMeter {
 public:
  explicit WorkMeter(std::int64_t total) : total_left_(total), task_left_(total) {}

  // Starts a task that may spend up to `steps` of what the feed has left
  // (a task that needs no work still succeeds once the feed's is spent).
  void start_task(std::int64_t steps) {
    task_left_ = std::max<std::int64_t>(0, std::min(steps, total_left_));
  }

  // Takes `steps`; false once the task has spent its share.
  bool spend(std::int64_t steps = 1) {
    total_left_ -= steps;
    task_left_ -= steps;
    return task_left_ >= 0;
  }
  bool task_spent() const { return task_left_ < 0; }

 private:
  std::int64_t total_left_;
  std::int64_t task_left_;
};

}  // namespace bf::ical
