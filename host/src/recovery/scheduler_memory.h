// The overlay scheduler's memory (which reminders have flown, and whatever
// else it must not forget), kept by the host so that a reload of the page,
// after its web process died, neither repeats nor loses a reminder. Held in
// memory only: it is never written to the settings file.
#pragma once

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge/command_router.h"

namespace bf {

class SchedulerMemory {
 public:
  using Clock = std::chrono::system_clock;
  // A larger state is refused: the page never needs so much, and the host
  // keeps it for the life of the process.
  static constexpr std::size_t kMaxStateBytes = 1 << 20;

  // Keeps `state` (an object) as it is; an empty text, or why it was refused.
  std::string save(nlohmann::json state);
  // The last state saved, or null.
  nlohmann::json load() const { return state_.value_or(nullptr); }

  // When the page's next reminder falls due (milliseconds since the epoch),
  // as it last told: nullopt for none ahead.
  void set_next_due(std::optional<double> at_ms) {
    next_due_ = at_ms;
    next_due_known_ = true;
  }
  // True when the page has told that no reminder falls due before `until`.
  // Until it has told anything, no time is free.
  bool free_until(Clock::time_point until) const;

 private:
  // Empty until the first save (an optional, whose making cannot throw).
  std::optional<nlohmann::json> state_;
  std::optional<double> next_due_;
  bool next_due_known_ = false;
};

// "save_scheduler_state" with `state`, an object, and optionally `nextDueAt`,
// a number or null: resolves with null. "load_scheduler_state": resolves with
// the last state saved, or null.
void register_scheduler_memory_commands(CommandRouter& router, SchedulerMemory& memory);

}  // namespace bf
