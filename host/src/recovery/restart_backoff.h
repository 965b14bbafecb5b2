// How often the pages' web process may die before the host stops starting
// it again for a while: a process that dies at every start would otherwise
// be started over and over, taking the CPU with it.
#pragma once

#include <chrono>
#include <deque>
#include <optional>

namespace bf {

class RestartBackoff {
 public:
  using Clock = std::chrono::steady_clock;
  // More deaths than this within kSpan hold the restarts for kHold.
  static constexpr int kMaxDeaths = 3;
  static constexpr std::chrono::minutes kSpan{10};
  static constexpr std::chrono::minutes kHold{10};

  // Records a death at `now`. True: start the process again now. False:
  // it died too often, and is held until holding_until().
  bool record_death(Clock::time_point now);

  // When the hold ends; nothing while restarts are not held.
  std::optional<Clock::time_point> holding_until() const { return hold_end_; }

  // Ends a hold whose time has come at `now`, forgetting the deaths before
  // it; true when it did (the process may be started again).
  bool end_hold(Clock::time_point now);

 private:
  std::deque<Clock::time_point> deaths_;  // within the last kSpan, oldest first
  std::optional<Clock::time_point> hold_end_;
};

}  // namespace bf
