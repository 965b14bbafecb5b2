/*
 * Slides a window over the death times: a fourth death within ten minutes starts a hold, which
 * lasts until end_hold() is called at or after its end.
 */
#include "recovery/restart_backoff.h"

namespace bf {

bool RestartBackoff::record_death(Clock::time_point now) {
  while (!deaths_.empty() && now - deaths_.front() >= kSpan) deaths_.pop_front();
  deaths_.push_back(now);
  if (hold_end_) return false;  // already held: the hold keeps its end
  if (deaths_.size() <= static_cast<size_t>(kMaxDeaths)) return true;
  hold_end_ = now + kHold;
  return false;
}

bool RestartBackoff::end_hold(Clock::time_point now) {
  if (!hold_end_ || now < *hold_end_) return false;
  hold_end_.reset();
  // Deaths recorded during the hold would otherwise still count against the fresh start.
  deaths_.clear();
  return true;
}

}  // namespace bf
