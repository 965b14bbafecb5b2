// Recurrence rules (RRULE values): reading and checking them, and expanding
// them into wall-clock occurrences.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ical/date_time.h"
#include "ical/work_budget.h"

namespace bf::ical {

enum class Frequency : std::uint8_t { Secondly, Minutely, Hourly, Daily, Weekly, Monthly, Yearly };

struct WeekdayNum {
  int ordinal = 0;  // 0: every such weekday; n or -n: the n-th from the start or end
  int weekday = 0;  // 0 = Monday ... 6 = Sunday
};

struct Rule {
  Frequency frequency = Frequency::Daily;
  std::int64_t interval = 1;
  std::optional<std::int64_t> count;
  std::optional<std::string> until;  // the raw value, read by whoever applies it
  std::vector<int> by_second, by_minute, by_hour, by_month_day, by_year_day, by_week_no, by_month,
      by_set_pos;
  std::vector<WeekdayNum> by_day;
  int week_start = 0;  // Monday
};

// A rule, or the text of the syntax fault that makes the value unreadable:
// an unknown FREQ, a BY part or WKST out of range, a COUNT or INTERVAL that
// is not an integer, a part without a value, no FREQ at all.
std::variant<Rule, std::string> parse_rule(std::string_view text);

// The text of the first BY-part combination that RFC 5545 forbids in this
// rule, if any.
std::optional<std::string> forbidden_combination(const Rule& rule);

// Yields the occurrences of a rule from its start in increasing order. The
// start itself is yielded only when it matches the rule. A MONTHLY rule that
// finds nothing in 336 months in a row, a YEARLY one in 28 years, a WEEKLY
// one in 1461 weeks and a DAILY one in 10227 days end there; sub-daily rules
// end after 10227 empty days or 200000 fruitless steps, and every rule ends
// past the year 9999, so no rule expands without end. A period's
// occurrences are never listed: they are worked out one at a time as they
// are asked for, so a rule of every second of the year costs no more memory
// than a weekly one. With a meter, every day or clock step looked at and
// every occurrence made is charged to it, and the rule ends once the meter's
// task has spent its share. Second 60 (a leap second) does not exist on this
// clock: BYSECOND=60 selects nothing.
class RuleExpander {
 public:
  RuleExpander(const Rule& rule, Wall start, bool is_date, WorkMeter* meter = nullptr);
  std::optional<Wall> next();

 private:
  // The times of a day (DAILY and longer rules) or of a clock slot, in
  // increasing order: every hour x minute x second, reached by position.
  struct TimeGrid {
    std::vector<int> hours{0}, minutes{0}, seconds{0};
    std::int64_t size() const;
    int at(std::int64_t position) const;  // seconds after the day or slot began
  };

  bool fill_next_period();
  bool fill_calendar_period();
  bool fill_clock_period();
  bool day_matches(std::int64_t day, bool ordinal_in_year) const;
  void select_set_positions();
  std::int64_t first_slot_at_or_after(Wall wall) const;
  Wall occurrence_at(std::int64_t position) const;
  bool charge(std::int64_t steps);

  Rule rule_;
  Wall start_;
  CivilDate start_date_{};
  bool is_date_;
  WorkMeter* meter_;
  TimeGrid grid_;
  std::vector<int> month_days_, months_;  // the same for day-level defaults
  std::uint32_t weekday_mask_ = 0;        // plain BYDAY weekdays (and defaults)
  std::vector<WeekdayNum> nth_weekdays_;
  bool has_by_day_ = false;
  // The first day of week 1 of recent years, by year modulo 4.
  mutable std::array<std::pair<std::int64_t, std::int64_t>, 4> week_one_cache_{
      {{INT64_MIN, 0}, {INT64_MIN, 0}, {INT64_MIN, 0}, {INT64_MIN, 0}}};

  std::int64_t period_ = 0;  // index of the next period
  std::int64_t emitted_ = 0;
  std::int64_t idle_periods_ = 0;
  std::int64_t idle_steps_ = 0;
  std::int64_t last_busy_day_ = 0;  // the day of the last occurrence, or of the start
  bool done_ = false;
  // The current period: its days (as the wall time of their midnight) or
  // its clock slot, each carrying the grid's times.
  std::vector<Wall> bases_;
  // Without BYSETPOS the occurrences still to come are the positions
  // [next_position_, period_size_) of bases_ x grid_; with it, `chosen_`.
  std::int64_t next_position_ = 0;
  std::int64_t period_size_ = 0;
  std::vector<Wall> chosen_;
  std::size_t next_chosen_ = 0;
};

}  // namespace bf::ical
