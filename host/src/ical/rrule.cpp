/*
 * Turns the text of an RRULE into a `Rule` and then yields its occurrences one at a time, in
 * rising order. `parse_rule` reads the parts, and `forbidden_combination` separately names a
 * pairing that is not allowed; neither calls the other. `RuleExpander` settles the start's
 * defaults once. Each `next` call then draws from the current period, and refills through
 * `fill_next_period` when that period is used up. A period is a list of base times in `bases_`,
 * crossed with the times of `grid_`. Once `done_` is set, no further period is filled.
 */
#include "ical/rrule.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace bf::ical {

namespace {

// Also bounds the products made with the interval: a period's step is multiplied by up to 3600
// seconds and must stay within 64 bits.
constexpr std::int64_t kMaxInterval = 1000000000;
constexpr std::int64_t kLastYear = 9999;
// The day-based and clock frequencies compare day numbers with this limit, so they need no
// conversion to a calendar date just to learn the year.
const std::int64_t kFirstDayAfterLastYear = days_from_civil(kLastYear + 1, 1, 1);
// Empty periods in a row after which a rule is taken to have ended.
constexpr std::int64_t kIdleYears = 28;
// 336 months, 1461 weeks and 10227 days each span 28 years (28 * 12 = 336; 28 * 365.25 = 10227 =
// 1461 * 7), after which dates fall on the same weekdays again unless a century year without a
// leap day intervenes. Periods are counted as tried, so an interval above 1 stretches the span.
constexpr std::int64_t kIdleMonths = 336;
constexpr std::int64_t kIdleWeeks = 1461;
constexpr std::int64_t kIdleDays = 10227;
// Counts the clock slots looked at since the last find, however far apart in time they are.
constexpr std::int64_t kIdleClockSteps = 200000;

// The cast to unsigned char is needed because `std::toupper` is undefined for negative values,
// which bytes above 0x7F are where char is signed.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// An optionally signed decimal integer; huge magnitudes are clamped.
std::optional<std::int64_t> read_integer(std::string_view text) {
  // An empty text and a lone sign both stop at the size check below, so neither reads as zero.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // Clamping at each digit, not at the end, keeps `value * 10` from overflowing however many
    // digits follow.
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), 1'000'000'000'000LL);
  }
  return negative ? -value : value;
}

// The index returned, Monday 0 to Sunday 6, is compared directly with `weekday_of_days` and used
// as a bit number in `weekday_mask_`, so the order of the names matters.
std::optional<int> read_weekday(std::string_view text) {
  static constexpr std::string_view kNames[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  const std::string name = upper(text);
  for (int i = 0; i < 7; ++i) {
    if (name == kNames[i]) return i;
  }
  return std::nullopt;
}

// Every item must be readable, so an empty text, "1,,2" and "1," all fail. On failure `out` keeps
// the items read so far; `parse_rule` then drops the whole rule. Clearing first makes a repeated
// part replace the earlier one instead of adding to it.
template <typename Item, typename ReadItem>
bool read_list(std::string_view text, std::vector<Item>& out, ReadItem read_item) {
  out.clear();
  std::size_t pos = 0;
  while (true) {
    const std::size_t comma = std::min(text.find(',', pos), text.size());
    const std::optional<Item> item = read_item(text.substr(pos, comma - pos));
    if (!item) return false;
    out.push_back(*item);
    if (comma == text.size()) return true;
    pos = comma + 1;
  }
}

// A number list whose items lie in [low, high], zero excluded when `signed_range`
// (then -high..-low is allowed too).
bool read_numbers(std::string_view text, std::vector<int>& out, int low, int high,
                  bool signed_range) {
  return read_list(text, out, [&](std::string_view item) -> std::optional<int> {
    const std::optional<std::int64_t> n = read_integer(item);
    if (!n) return std::nullopt;
    const std::int64_t magnitude = signed_range ? (*n < 0 ? -*n : *n) : *n;
    if (magnitude < low || magnitude > high) return std::nullopt;
    return static_cast<int>(*n);
  });
}

// The last two characters are the weekday and whatever precedes them is the ordinal: "-1FR" gives
// {-1, 4} and "MO" gives {0, 0}. Ordinal 0 means every such weekday, which is why a written "0MO"
// is refused.
std::optional<WeekdayNum> read_weekday_num(std::string_view item) {
  if (item.size() < 2) return std::nullopt;
  const std::optional<int> weekday = read_weekday(item.substr(item.size() - 2));
  if (!weekday) return std::nullopt;
  const std::string_view ordinal = item.substr(0, item.size() - 2);
  if (ordinal.empty()) return WeekdayNum{0, *weekday};
  const std::optional<std::int64_t> n = read_integer(ordinal);
  if (!n || *n == 0 || *n < -53 || *n > 53) return std::nullopt;
  return WeekdayNum{static_cast<int>(*n), *weekday};
}

std::optional<Frequency> read_frequency(std::string_view text) {
  static constexpr std::pair<std::string_view, Frequency> kNames[] = {
      {"SECONDLY", Frequency::Secondly}, {"MINUTELY", Frequency::Minutely},
      {"HOURLY", Frequency::Hourly},     {"DAILY", Frequency::Daily},
      {"WEEKLY", Frequency::Weekly},     {"MONTHLY", Frequency::Monthly},
      {"YEARLY", Frequency::Yearly}};
  const std::string name = upper(text);
  for (const auto& [n, f] : kNames) {
    if (name == n) return f;
  }
  return std::nullopt;
}

std::vector<int> sorted_unique(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

bool contains(const std::vector<int>& values, int v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// The first day of week 1 of `year`: the week (beginning on `week_start`)
// that holds at least four days of the year.
std::int64_t week_one_start(std::int64_t year, int week_start) {
  const std::int64_t jan1 = days_from_civil(year, 1, 1);
  const int back = (weekday_of_days(jan1) - week_start + 7) % 7;
  // With `back` days of the week before 1 January, 7 - back remain in the year, so up to 3 still
  // leaves four. For weeks from Monday, 2020 began on a Wednesday (back 2) and week 1 starts on 30
  // December 2019; 2021 began on a Friday (back 4) and week 1 starts on 4 January.
  return back <= 3 ? jan1 - back : jan1 - back + 7;
}

// Whether `day` lies in week `n` (negative: counted from the end) of the
// week-numbering year it belongs to. `week_one` gives the first day of week
// 1 of a year.
template <typename WeekOne>
bool in_week_number(std::int64_t day, std::int64_t calendar_year, const std::vector<int>& weeks,
                    WeekOne week_one) {
  // The first days of January may belong to the previous year's last week, and the last days of
  // December to the next year's week 1, so the year is corrected before counting.
  std::int64_t year = calendar_year;
  if (day < week_one(year)) {
    --year;
  } else if (day >= week_one(year + 1)) {
    ++year;
  }
  const std::int64_t first = week_one(year);
  const std::int64_t count = (week_one(year + 1) - first) / 7;
  const std::int64_t week = (day - first) / 7 + 1;
  for (int n : weeks) {
    // -1 is the last week: in a year of 53 weeks, 53 + 1 - 1 = 53.
    if (n == week || (n < 0 && count + 1 + n == week)) return true;
  }
  return false;
}

}  // namespace

// Returns the rule, or an Italian message for the first part that cannot be used. Part names are
// read in either case, unknown ones are skipped, and of a repeated part the last value stands.
// Combinations are not checked here.
std::variant<Rule, std::string> parse_rule(std::string_view text) {
  Rule rule;
  bool has_frequency = false;
  std::size_t pos = 0;
  // `pos` ends at size + 1, one past the last part; at exactly size there is still an empty part
  // to read, as after a trailing ";", and it is skipped.
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find(';', pos), text.size());
    const std::string_view part = text.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    // Without "=", `eq` is npos and the whole part becomes the name, so a bare "COUNT" is reported
    // as having no value.
    const std::string name = upper(part.substr(0, eq));
    const std::string_view value = eq == std::string_view::npos ? "" : part.substr(eq + 1);
    static constexpr std::string_view kKnown[] = {
        "FREQ",  "UNTIL",      "COUNT",     "INTERVAL", "BYSECOND", "BYMINUTE", "BYHOUR",
        "BYDAY", "BYMONTHDAY", "BYYEARDAY", "BYWEEKNO", "BYMONTH",  "BYSETPOS", "WKST"};
    if (std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown)) continue;
    if (value.empty()) return name + " senza valore";
    std::string bad = "valore non valido per " + name + ": " + std::string(value);
    bool ok = true;
    if (name == "FREQ") {
      const std::optional<Frequency> f = read_frequency(value);
      ok = f.has_value();
      if (ok) rule.frequency = *f, has_frequency = true;
    } else if (name == "UNTIL") {
      // Kept as written: it is not checked here, and the expander does not read it, so `next` does
      // not stop at this limit by itself.
      rule.until = std::string(value);
    } else if (name == "COUNT" || name == "INTERVAL") {
      const std::optional<std::int64_t> n = read_integer(value);
      ok = n.has_value();
      // Zero and negative counts are accepted here; the expander then yields nothing. An interval,
      // by contrast, is pulled into range, so 0 becomes 1.
      if (ok && name == "COUNT") rule.count = n;
      if (ok && name == "INTERVAL") rule.interval = std::clamp<std::int64_t>(*n, 1, kMaxInterval);
    } else if (name == "BYSECOND") {
      ok = read_numbers(value, rule.by_second, 0, 60, false);
    } else if (name == "BYMINUTE") {
      ok = read_numbers(value, rule.by_minute, 0, 59, false);
    } else if (name == "BYHOUR") {
      ok = read_numbers(value, rule.by_hour, 0, 23, false);
    } else if (name == "BYMONTHDAY") {
      ok = read_numbers(value, rule.by_month_day, 1, 31, true);
    } else if (name == "BYYEARDAY") {
      ok = read_numbers(value, rule.by_year_day, 1, 366, true);
    } else if (name == "BYWEEKNO") {
      ok = read_numbers(value, rule.by_week_no, 1, 53, true);
    } else if (name == "BYMONTH") {
      ok = read_numbers(value, rule.by_month, 1, 12, false);
    } else if (name == "BYSETPOS") {
      ok = read_numbers(value, rule.by_set_pos, 1, 366, true);
    } else if (name == "BYDAY") {
      ok = read_list(value, rule.by_day, read_weekday_num);
    } else if (name == "WKST") {
      const std::optional<int> day = read_weekday(value);
      ok = day.has_value();
      if (ok) rule.week_start = *day;
    }
    if (!ok) return bad;
  }
  if (!has_frequency) return std::string("FREQ mancante");
  return rule;
}

// Gives the first reason found, or none when the parts may stand together. It looks only at the
// rule's fields, so it works on a `Rule` however it was made.
std::optional<std::string> forbidden_combination(const Rule& rule) {
  const bool year_day = !rule.by_year_day.empty();
  const bool week_no = !rule.by_week_no.empty();
  const bool month_day = !rule.by_month_day.empty();
  if (year_day && !rule.by_month.empty()) return "BYYEARDAY non si combina con BYMONTH";
  if (year_day && week_no) return "BYYEARDAY non si combina con BYWEEKNO";
  if (year_day && month_day) return "BYYEARDAY non si combina con BYMONTHDAY";
  if (week_no && month_day) return "BYWEEKNO non si combina con BYMONTHDAY";
  if (year_day && rule.frequency != Frequency::Yearly) {
    return "BYYEARDAY è ammesso solo con FREQ=YEARLY";
  }
  if (week_no && rule.frequency == Frequency::Monthly) {
    return "BYWEEKNO non è ammesso con FREQ=MONTHLY";
  }
  if (month_day && rule.frequency == Frequency::Weekly) {
    return "BYMONTHDAY non è ammesso con FREQ=WEEKLY";
  }
  if (rule.frequency == Frequency::Monthly) {
    // A month holds at most five of one weekday, so an ordinal of 6 or more could never match.
    for (const WeekdayNum& d : rule.by_day) {
      if (d.ordinal >= 6 || d.ordinal <= -6) return "BYDAY con ordinale oltre 5 in FREQ=MONTHLY";
    }
  }
  return std::nullopt;
}

std::int64_t RuleExpander::TimeGrid::size() const {
  return static_cast<std::int64_t>(hours.size() * minutes.size() * seconds.size());
}

// Reads `position` as a mixed-radix number, with seconds turning fastest and hours slowest. With
// hours {9, 17}, minutes {0, 30} and seconds {0}, position 3 takes hour 3 / 2 = 1 and minute 3 % 2
// = 1: 17:30, or 63000. Sorted lists make the result rise with the position, and an empty list
// makes the size 0, so this must not be called then.
int RuleExpander::TimeGrid::at(std::int64_t position) const {
  const auto s = static_cast<std::int64_t>(seconds.size());
  const auto m = static_cast<std::int64_t>(minutes.size());
  return hours[static_cast<std::size_t>(position / (s * m))] * 3600 +
         minutes[static_cast<std::size_t>(position / s % m)] * 60 +
         seconds[static_cast<std::size_t>(position % s)];
}

// `meter` may be null, which means unlimited work; otherwise it is kept as a pointer and has to
// stay valid while the expander is in use.
RuleExpander::RuleExpander(const Rule& rule, Wall start, bool is_date, WorkMeter* meter)
    : rule_(rule), start_(start), is_date_(is_date), meter_(meter) {
  // Clamped again because a `Rule` need not come from `parse_rule`, and a step of 0 would never
  // advance.
  rule_.interval = std::clamp<std::int64_t>(rule_.interval, 1, kMaxInterval);
  if (rule_.count && *rule_.count <= 0) done_ = true;
  // Sorting is what makes occurrences rise with their position, and the binary search depends on
  // that. Removing duplicates prevents repeated occurrences and keeps valid months to at most 12,
  // the room `fill_calendar_period` has for ranges.
  for (auto* list : {&rule_.by_second, &rule_.by_minute, &rule_.by_hour, &rule_.by_month_day,
                     &rule_.by_year_day, &rule_.by_week_no, &rule_.by_month, &rule_.by_set_pos}) {
    *list = sorted_unique(std::move(*list));
  }

  const std::int64_t start_day = day_of_wall(start_);
  last_busy_day_ = start_day;
  start_date_ = civil_from_days(start_day);
  const CivilDate& date = start_date_;
  const int second_of_day = static_cast<int>(start_ - start_day * kSecondsPerDay);
  const Frequency f = rule_.frequency;

  // BY parts finer than the frequency expand each period; missing ones take
  // the start's value. Those at or above it only limit (checked per slot).
  auto expansion = [](const std::vector<int>& by_part, int from_start) {
    return by_part.empty() ? std::vector<int>{from_start} : by_part;
  };
  if (!is_date_) {
    // These comparisons rely on `Frequency` being ordered from Secondly up to Yearly.
    if (f >= Frequency::Daily) grid_.hours = expansion(rule_.by_hour, second_of_day / 3600);
    if (f >= Frequency::Hourly) grid_.minutes = expansion(rule_.by_minute, second_of_day / 60 % 60);
    if (f >= Frequency::Minutely) {
      grid_.seconds = expansion(rule_.by_second, second_of_day % 60);
      // Second 60 is accepted when parsing but has no wall time of its own here. If it was the
      // only second, the grid is empty and the idle limits end the rule.
      std::erase(grid_.seconds, 60);
    }
  }

  // With no part choosing days, the start does: its day of the month, its weekday, or its month
  // and day. A monthly rule starting on the 31st thus skips shorter months, and a yearly one
  // starting on 29 February yields leap years only.
  const bool no_day_parts = rule_.by_week_no.empty() && rule_.by_year_day.empty() &&
                            rule_.by_month_day.empty() && rule_.by_day.empty();
  months_ = rule_.by_month;
  month_days_ = rule_.by_month_day;
  if (no_day_parts && f == Frequency::Yearly) {
    month_days_ = {date.day};
    if (months_.empty()) months_ = {date.month};
  } else if (no_day_parts && f == Frequency::Monthly) {
    month_days_ = {date.day};
  } else if (no_day_parts && f == Frequency::Weekly) {
    weekday_mask_ = 1u << weekday_of_days(start_day);
    has_by_day_ = true;
  }
  const bool ordinals_apply = f == Frequency::Monthly || f == Frequency::Yearly;
  for (const WeekdayNum& d : rule_.by_day) {
    has_by_day_ = true;
    // Ordinals count within a month or a year; for other frequencies "2MO" acts as plain "MO".
    if (d.ordinal != 0 && ordinals_apply) {
      nth_weekdays_.push_back(d);
    } else {
      weekday_mask_ |= 1u << d.weekday;
    }
  }
}

// Pays for work before it is done. A refusal sets `done_`, so callers only have to return and
// `fill_next_period` starts no further period.
bool RuleExpander::charge(std::int64_t steps) {
  if (meter_ == nullptr || meter_->spend(steps)) return true;
  done_ = true;
  return false;
}

// All times of the first base come before those of the second. With a grid of 4, position 6 is
// base 1, time 2. The grid must not be empty.
Wall RuleExpander::occurrence_at(std::int64_t position) const {
  const std::int64_t size = grid_.size();
  return bases_[static_cast<std::size_t>(position / size)] + grid_.at(position % size);
}

// Serves the BYSETPOS choices or the positions of the current period, and refills when both are
// used up. Occurrences before the start are dropped during filling, so COUNT covers only those
// handed out.
std::optional<Wall> RuleExpander::next() {
  while (!rule_.count || emitted_ < *rule_.count) {
    Wall wall = 0;
    if (next_chosen_ < chosen_.size()) {
      wall = chosen_[next_chosen_++];
    } else if (next_position_ < period_size_) {
      wall = occurrence_at(next_position_++);
    } else if (fill_next_period()) {
      continue;
    } else {
      return std::nullopt;
    }
    if (!charge(1)) return std::nullopt;
    ++emitted_;
    return wall;
  }
  return std::nullopt;
}

bool RuleExpander::fill_next_period() {
  while (!done_) {
    bases_.clear();
    chosen_.clear();
    next_chosen_ = 0;
    next_position_ = period_size_ = 0;
    const bool filled =
        rule_.frequency >= Frequency::Daily ? fill_calendar_period() : fill_clock_period();
    // Either the rule has ended, which the loop condition catches, or a clock slot did not match
    // and the next one is tried.
    if (!filled) continue;
    Wall last = 0;
    if (!rule_.by_set_pos.empty()) {
      select_set_positions();
      if (!chosen_.empty()) last = chosen_.back();
    } else {
      // Occurrences rise with their position: skip those before the start.
      period_size_ = static_cast<std::int64_t>(bases_.size()) * grid_.size();
      // For a daily rule with BYHOUR=9,17 that starts at 10:00, position 0 (09:00) is before the
      // start, so the search ends at 1 and 17:00 comes first.
      std::int64_t low = 0;
      std::int64_t high = period_size_;
      while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (occurrence_at(middle) < start_) {
          low = middle + 1;
        } else {
          high = middle;
        }
      }
      next_position_ = low;
      if (next_position_ < period_size_) last = occurrence_at(period_size_ - 1);
    }
    if (next_chosen_ < chosen_.size() || next_position_ < period_size_) {
      idle_periods_ = 0;
      idle_steps_ = 0;
      last_busy_day_ = day_of_wall(last);
      return true;
    }
    // Reached when a period was filled but holds nothing from the start on; `fill_calendar_period`
    // compares this count with its limit.
    ++idle_periods_;
  }
  return false;
}

// Every kind of part present must accept the day, while within one kind a single hit is enough.
// `ordinal_in_year` tells whether "2MO" counts from the start of the year or of the month.
bool RuleExpander::day_matches(std::int64_t day, bool ordinal_in_year) const {
  // Cheap tests first: most days of a weekly or daily rule fall here.
  if (has_by_day_ && nth_weekdays_.empty() && !((weekday_mask_ >> weekday_of_days(day)) & 1u)) {
    return false;
  }
  if (months_.empty() && month_days_.empty() && rule_.by_year_day.empty() &&
      rule_.by_week_no.empty() && nth_weekdays_.empty()) {
    return true;
  }
  const CivilDate date = civil_from_days(day);
  if (!months_.empty() && !contains(months_, date.month)) return false;
  if (!rule_.by_week_no.empty()) {
    auto week_one = [this](std::int64_t year) {
      // One check asks for years from the one before to two after the day's calendar year. Four
      // consecutive years differ in their low two bits, so they do not evict each other.
      auto& [cached_year, start] = week_one_cache_[static_cast<std::size_t>(year & 3)];
      if (cached_year != year) cached_year = year, start = week_one_start(year, rule_.week_start);
      return start;
    };
    if (!in_week_number(day, date.year, rule_.by_week_no, week_one)) return false;
  }
  const int month_length = days_in_month(date.year, date.month);
  const std::int64_t month_start = day - (date.day - 1);
  if (!rule_.by_year_day.empty()) {
    const std::int64_t jan1 = days_from_civil(date.year, 1, 1);
    const int year_day = static_cast<int>(day - jan1) + 1;
    const int year_length = is_leap_year(date.year) ? 366 : 365;
    bool hit = false;
    // Negative days count from the end: -1 in a year of 365 days is 365 + 1 - 1 = 365, 31
    // December. Month days below work alike.
    for (int n : rule_.by_year_day) hit = hit || n == year_day || year_length + 1 + n == year_day;
    if (!hit) return false;
  }
  if (!month_days_.empty()) {
    bool hit = false;
    for (int n : month_days_) hit = hit || n == date.day || month_length + 1 + n == date.day;
    if (!hit) return false;
  }
  if (has_by_day_) {
    const int weekday = weekday_of_days(day);
    // A plain weekday settles it; the ordinals are tried only when the mask has no hit, so
    // "MO,1TU" accepts every Monday and the first Tuesday.
    bool hit = (weekday_mask_ >> weekday) & 1u;
    for (std::size_t i = 0; !hit && i < nth_weekdays_.size(); ++i) {
      const WeekdayNum& d = nth_weekdays_[i];
      if (d.weekday != weekday) continue;
      std::int64_t scope_start = month_start;
      std::int64_t scope_end = month_start + month_length;
      if (ordinal_in_year) {
        scope_start = days_from_civil(date.year, 1, 1);
        scope_end = days_from_civil(date.year + 1, 1, 1);
      }
      // Days 8 to 14 of a month are 7 to 13 days after its start, giving 7 / 7 + 1 = 2, the second
      // of their weekday. From the end, the last seven days give 0 / 7 + 1 = 1, matching ordinal
      // -1.
      hit = d.ordinal > 0 ? (day - scope_start) / 7 + 1 == d.ordinal
                          : (scope_end - 1 - day) / 7 + 1 == -d.ordinal;
    }
    if (!hit) return false;
  }
  return true;
}

// Collects the matching days of one period as midnights in `bases_`. True means the period was
// examined, even if no day matched; false means the rule has ended.
bool RuleExpander::fill_calendar_period() {
  const std::int64_t start_day = day_of_wall(start_);
  const CivilDate& start_date = start_date_;
  const std::int64_t step = period_++ * rule_.interval;
  // The days of this period, as ranges of day numbers in increasing order.
  std::array<std::pair<std::int64_t, std::int64_t>, 12> ranges;
  std::size_t range_count = 0;
  std::int64_t year = 0;
  std::int64_t idle_limit = kIdleDays;
  bool ordinal_in_year = false;
  switch (rule_.frequency) {
    case Frequency::Daily: {
      const std::int64_t day = start_day + step;
      ranges[range_count++] = std::make_pair(day, day + 1);
      // `year` serves only the limit check below, so any year within range will do here.
      year = day < kFirstDayAfterLastYear ? start_date.year : kLastYear + 1;
      break;
    }
    case Frequency::Weekly: {
      // Goes back to the week's first day, so that with an interval of 2 it is whole weeks from
      // WKST that alternate, not spans of seven days from the start. A Wednesday start (2) with
      // weeks from Sunday (6) goes back (2 - 6 + 7) % 7 = 3 days.
      const std::int64_t week =
          start_day - (weekday_of_days(start_day) - rule_.week_start + 7) % 7 + 7 * step;
      ranges[range_count++] = std::make_pair(week, week + 7);
      year = week < kFirstDayAfterLastYear ? start_date.year : kLastYear + 1;
      idle_limit = kIdleWeeks;
      break;
    }
    case Frequency::Monthly: {
      // Months are numbered in one run, so steps cross years: January 2024 plus 14 is 24288 + 14 =
      // 24302, which gives year 2025 and month 24302 - 24300 + 1 = 3.
      const std::int64_t index = start_date.year * 12 + (start_date.month - 1) + step;
      year = floor_div(index, 12);
      const int month = static_cast<int>(index - year * 12) + 1;
      const std::int64_t first = days_from_civil(year, month, 1);
      ranges[range_count++] = std::make_pair(first, first + days_in_month(year, month));
      idle_limit = kIdleMonths;
      break;
    }
    default: {
      year = start_date.year + step;
      idle_limit = kIdleYears;
      // With BYMONTH, ordinals count within each named month; without it, within the year.
      ordinal_in_year = rule_.by_month.empty();
      if (year > kLastYear) break;
      if (months_.empty()) {
        ranges[range_count++] =
            std::make_pair(days_from_civil(year, 1, 1), days_from_civil(year + 1, 1, 1));
      } else {
        for (int month : months_) {
          const std::int64_t first = days_from_civil(year, month, 1);
          ranges[range_count++] = std::make_pair(first, first + days_in_month(year, month));
        }
      }
    }
  }
  if (year > kLastYear || idle_periods_ >= idle_limit) {
    done_ = true;
    return false;
  }
  // Without BYSETPOS only the days from the start on count; with it, every
  // day of the period, since positions count from its first.
  const bool by_position = !rule_.by_set_pos.empty();
  std::int64_t days = 0;
  for (std::size_t r = 0; r < range_count; ++r) days += ranges[r].second - ranges[r].first;
  // The whole period is paid for before the scan, including days before the start.
  if (!charge(days)) return false;
  for (std::size_t r = 0; r < range_count; ++r) {
    for (std::int64_t day = ranges[r].first; day < ranges[r].second; ++day) {
      // Compares days only; times earlier than the start on its own day are dropped later, by the
      // binary search or in `select_set_positions`.
      if ((by_position || day >= start_day) && day_matches(day, ordinal_in_year)) {
        bases_.push_back(day * kSecondsPerDay);
      }
    }
  }
  return true;
}

// Adding step - 1 rounds the division up. Every 4 hours from a 09:30 start, the base is 09:00; the
// next midnight is 54000 seconds later, and (54000 + 14399) / 14400 gives slot 4, 01:00.
std::int64_t RuleExpander::first_slot_at_or_after(Wall wall) const {
  const std::int64_t unit = rule_.frequency == Frequency::Hourly     ? 3600
                            : rule_.frequency == Frequency::Minutely ? 60
                                                                     : 1;
  const std::int64_t step = unit * rule_.interval;
  const Wall base = floor_div(start_, unit) * unit;
  return floor_div(wall - base + step - 1, step);
}

// Tries one slot of an hourly, minutely or secondly rule. On a match the slot becomes the only
// base; otherwise `period_` moves on and false is returned, with `done_` set only when a limit is
// reached.
bool RuleExpander::fill_clock_period() {
  const Frequency f = rule_.frequency;
  const std::int64_t unit = f == Frequency::Hourly ? 3600 : f == Frequency::Minutely ? 60 : 1;
  // The slot is cut to the unit because the start's minutes and seconds come back through `grid_`;
  // keeping them here would add them twice.
  const Wall base = floor_div(start_, unit) * unit;
  const Wall slot = base + period_ * unit * rule_.interval;
  const std::int64_t day = day_of_wall(slot);
  if (day >= kFirstDayAfterLastYear || ++idle_steps_ > kIdleClockSteps ||
      day - last_busy_day_ > kIdleDays || !charge(1)) {
    done_ = true;
    return false;
  }
  const int second_of_day = static_cast<int>(slot - day * kSecondsPerDay);
  const int hour = second_of_day / 3600;
  const int minute = second_of_day / 60 % 60;
  const int second = second_of_day % 60;
  // Leaps over a whole day, hour or minute that cannot match. Trying every second of an excluded
  // day would take 86400 steps and use up `kIdleClockSteps` on the third day. The minimum of one
  // slot guarantees progress.
  auto skip_to = [&](Wall wall) {
    period_ = std::max(period_ + 1, first_slot_at_or_after(wall));
    return false;
  };
  if (!day_matches(day, false)) return skip_to((day + 1) * kSecondsPerDay);
  if (!rule_.by_hour.empty() && !contains(rule_.by_hour, hour)) {
    return skip_to(day * kSecondsPerDay + std::int64_t{hour + 1} * 3600);
  }
  // In an hourly rule BYMINUTE already fills the grid, so it must not also limit the slot, whose
  // own minute is 0.
  if (f != Frequency::Hourly && !rule_.by_minute.empty() && !contains(rule_.by_minute, minute)) {
    return skip_to(day * kSecondsPerDay + std::int64_t{hour} * 3600 +
                   std::int64_t{minute + 1} * 60);
  }
  // Advanced before the last test, since the slot is finished with whether or not its second
  // matches.
  ++period_;
  if (f == Frequency::Secondly && !rule_.by_second.empty() && !contains(rule_.by_second, second)) {
    return false;
  }
  bases_.push_back(slot);
  return true;
}

void RuleExpander::select_set_positions() {
  const std::int64_t size = static_cast<std::int64_t>(bases_.size()) * grid_.size();
  if (!charge(static_cast<std::int64_t>(rule_.by_set_pos.size()))) return;
  for (int p : rule_.by_set_pos) {
    // Positions count from 1, or from the end when negative: with 21 candidates, 1 gives index 0
    // and -1 gives 20. The start is compared only afterwards, so earlier candidates still take up
    // positions.
    const std::int64_t position = p > 0 ? p - 1 : size + p;
    if (position < 0 || position >= size) continue;
    const Wall wall = occurrence_at(position);
    if (wall >= start_) chosen_.push_back(wall);
  }
  // Negative positions come first in the sorted list although they point near the end, so the
  // times need sorting again. Two positions may also name the same candidate, such as 1 and -1
  // when there is just one.
  std::sort(chosen_.begin(), chosen_.end());
  chosen_.erase(std::unique(chosen_.begin(), chosen_.end()), chosen_.end());
}

}  // namespace bf::ical
