// Calendar arithmetic, iCalendar date and date-time values, and the turning
// of a wall-clock time into an instant in a zone with daylight-saving changes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace bf::ical {

// A wall-clock time as seconds since 1970-01-01 00:00:00 of the same clock
// (no zone attached). Dates are the wall time of their midnight.
using Wall = std::int64_t;
// An instant as seconds since 1970-01-01T00:00:00Z.
using Instant = std::int64_t;

constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t days_from_civil(std::int64_t year, int month, int day);
struct CivilDate {
  std::int64_t year;
  int month;  // 1-12
  int day;    // 1-31
};
CivilDate civil_from_days(std::int64_t days);
int weekday_of_days(std::int64_t days);  // 0 = Monday ... 6 = Sunday
bool is_leap_year(std::int64_t year);
int days_in_month(std::int64_t year, int month);

inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline std::int64_t day_of_wall(Wall wall) { return floor_div(wall, kSecondsPerDay); }

// Builds a wall time; out-of-range fields carry over (month 13 is January of
// the next year, second 60 the next minute).
Wall make_wall(std::int64_t year, int month, int day, int hour, int minute, int second);

// A DATE (YYYYMMDD) or DATE-TIME (YYYYMMDDTHHMMSS, optionally ending in Z).
struct TimeValue {
  Wall wall = 0;
  bool is_date = false;
  bool utc = false;
};
std::optional<TimeValue> read_time_value(std::string_view text);

// Whether an occurrence, given as its wall time and its instant, lies after
// a rule's UNTIL: a UTC value bounds the instant, a date the calendar day,
// a floating date-time the wall time. UNTIL itself is included.
bool is_after_until(const TimeValue& until, Wall wall, Instant instant);

// A UTC-OFFSET value (+HHMM or +HHMMSS) in seconds.
std::optional<int> read_utc_offset(std::string_view text);

// Which instant a wall time that a daylight-saving change skips or repeats
// stands for.
enum class Ambiguity : std::uint8_t {
  // Repeated: the earlier instant. Skipped: moved forward by the gap.
  EarlierInstant,
  // Repeated or skipped: the offset that takes effect at the change.
  OffsetAfterChange,
};

// The instant of `wall` in a zone whose UTC offset (seconds to add to UTC)
// at each instant is `offset_at`.
Instant wall_to_instant(Wall wall, const std::function<int(Instant)>& offset_at, Ambiguity rule);

// The UTC offset of the process's local time zone (the TZ variable, as the
// C library reads it) at an instant.
int local_offset_at(Instant instant);

}  // namespace bf::ical
