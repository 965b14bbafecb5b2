// The UTC offsets of a zone defined by a VTIMEZONE component, from its
// STANDARD and DAYLIGHT observances.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ical/content_lines.h"
#include "ical/date_time.h"
#include "ical/rrule.h"
#include "ical/work_budget.h"

namespace bf::ical {

class ZoneTable {
 public:
  // `current_year` sets how far ahead the observances are expanded at least.
  // Expanding the observances' rules is charged to `meter`; an expansion
  // that its task could not pay for is done again when next needed.
  ZoneTable(const Component& vtimezone, std::int64_t current_year, WorkMeter& meter);

  // The offset (seconds to add to UTC) in force at an instant: that of the
  // latest observance onset at or before it; 0 before the first onset or
  // when the zone has no complete observance (DTSTART, TZOFFSETFROM and
  // TZOFFSETTO all readable).
  int offset_at(Instant instant);

 private:
  struct Observance {
    Wall start = 0;
    int offset_from = 0;
    int offset_to = 0;
    std::optional<Rule> rule;
    std::vector<Wall> extra_onsets;  // RDATE values
  };
  void expand_through(std::int64_t year);

  std::vector<Observance> observances_;
  std::int64_t current_year_;
  WorkMeter& meter_;
  std::int64_t expanded_through_ = INT64_MIN;
  Instant covered_until_ = INT64_MIN;  // instants before it need no further expansion
  std::vector<std::pair<Instant, int>> transitions_;  // sorted by instant
};

}  // namespace bf::ical
