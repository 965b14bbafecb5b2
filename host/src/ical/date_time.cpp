/*
 * Does calendar arithmetic on plain integers: days since 1970-01-01, and wall times counted in
 * seconds as if the local clock were UTC. Text values are read into that form, and a wall time
 * becomes an instant by subtracting the UTC offset in force, which has to be searched for around
 * clock changes.
 */
#include "ical/date_time.h"

#include <time.h>

#include <algorithm>
#include <ctime>

namespace bf::ical {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// algorithm), valid for every year an int64 can hold here.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last. For 1970-01-01 that gives y =
  // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (m + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days gathered so far, so that dividing by 365 cannot run into the next
  // year: doe 135080 gives 134991 / 365 = 369.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

int weekday_of_days(std::int64_t days) {
  // 1970-01-01 was a Thursday (3 when Monday is 0).
  return static_cast<int>(((days % 7) + 7 + 3) % 7);
}

bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table directly.
int days_in_month(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Fields beyond their range carry over: month 14 of 2023 is February 2024, day 31 of April is 1
// May, and day 0 is the last day of the month before.
Wall make_wall(std::int64_t year, int month, int day, int hour, int minute, int second) {
  const std::int64_t months = year * 12 + (month - 1);
  const std::int64_t y = floor_div(months, 12);
  const int m = static_cast<int>(months - y * 12) + 1;
  const std::int64_t days = days_from_civil(y, m, 1) + (day - 1);
  return days * kSecondsPerDay + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
}

namespace {

// Does no bounds check: the caller must first make sure that `text` reaches `pos + count`.
bool read_digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<TimeValue> read_time_value(std::string_view text) {
  int year = 0, month = 0, day = 0;
  if (text.size() < 8 || !read_digits(text, 0, 4, year) || !read_digits(text, 4, 2, month) ||
      !read_digits(text, 6, 2, day)) {
    return std::nullopt;
  }
  if (text.size() == 8) return TimeValue{make_wall(year, month, day, 0, 0, 0), true, false};
  int hour = 0, minute = 0, second = 0;
  if (text.size() < 15 || (text[8] != 'T' && text[8] != 't') || !read_digits(text, 9, 2, hour) ||
      !read_digits(text, 11, 2, minute) || !read_digits(text, 13, 2, second)) {
    return std::nullopt;
  }
  bool utc = false;
  if (text.size() == 16 && (text[15] == 'Z' || text[15] == 'z')) {
    utc = true;
  } else if (text.size() != 15) {
    return std::nullopt;
  }
  return TimeValue{make_wall(year, month, day, hour, minute, second), false, utc};
}

// A UTC limit is compared as an instant. A date covers its whole day, so 23:00 on that day is not
// yet after it; a local time is compared on the wall clock.
bool is_after_until(const TimeValue& until, Wall wall, Instant instant) {
  if (until.utc) return instant > until.wall;
  if (until.is_date) return day_of_wall(wall) > day_of_wall(until.wall);
  return wall > until.wall;
}

std::optional<int> read_utc_offset(std::string_view text) {
  if ((text.size() != 5 && text.size() != 7) || (text[0] != '+' && text[0] != '-')) {
    return std::nullopt;
  }
  int hours = 0, minutes = 0, seconds = 0;
  if (!read_digits(text, 1, 2, hours) || !read_digits(text, 3, 2, minutes) ||
      (text.size() == 7 && !read_digits(text, 5, 2, seconds))) {
    return std::nullopt;
  }
  // The sign covers all parts: "-0330" is -(3 * 3600 + 30 * 60) = -12600.
  const int magnitude = hours * 3600 + minutes * 60 + seconds;
  return text[0] == '-' ? -magnitude : magnitude;
}

Instant wall_to_instant(Wall wall, const std::function<int(Instant)>& offset_at, Ambiguity rule) {
  // The offsets in force well before and well after the wall time; zones
  // never change twice within two days, so at most one change lies between.
  constexpr std::int64_t kReach = 2 * kSecondsPerDay;
  // A wall time stands in for an instant here; the error is no more than the offset itself, well
  // within the two days of reach.
  const int before = offset_at(wall - kReach);
  const int after = offset_at(wall + kReach);
  if (before == after) return wall - before;
  // A candidate fits when the offset used to compute it is in force at the resulting instant. When
  // clocks go back from +2 h to +1 h, 02:30 fits both, as 00:30 and 01:30 UTC; when they go
  // forward over 02:30, neither fits.
  const bool before_fits = offset_at(wall - before) == before;
  const bool after_fits = offset_at(wall - after) == after;
  if (rule == Ambiguity::EarlierInstant) {
    if (before_fits && after_fits) return std::min(wall - before, wall - after);
    if (before_fits) return wall - before;
    if (after_fits) return wall - after;
    return wall - before;  // skipped: read with the old offset, which lands past the gap
  }
  // The other rule prefers the new offset, so a repeated 02:30 becomes the later instant, 01:30
  // UTC. A skipped time also uses the new offset and lands before the gap.
  if (after_fits) return wall - after;
  if (before_fits) return wall - before;
  return wall - after;
}

int local_offset_at(Instant instant) {
  const time_t t = static_cast<time_t>(instant);
  std::tm parts{};
  // An instant whose year does not fit in `tm` makes this fail, and is then treated as UTC.
  if (localtime_r(&t, &parts) == nullptr) return 0;
  return static_cast<int>(parts.tm_gmtoff);
}

}  // namespace bf::ical
