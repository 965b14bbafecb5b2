#include "ical/zone.h"

#include <algorithm>
#include <variant>

namespace bf::ical {

namespace {

// Onsets of one observance are bounded so that a strange rule (one onset a
// second, say) cannot make the table huge.
constexpr std::size_t kMaxOnsetsPerObservance = 5000;
// How far past the needed year the table is expanded, so that a series
// walking forward year by year does not rebuild it every time.
constexpr std::int64_t kCoverageYears = 5;
constexpr std::int64_t kExtraYears = 20;

std::optional<Wall> first_time_of(std::string_view value) {
  const std::string_view start = value.substr(0, value.find('/'));  // a PERIOD's start
  const std::optional<TimeValue> time = read_time_value(start);
  return time ? std::optional<Wall>(time->wall) : std::nullopt;
}

}  // namespace

ZoneTable::ZoneTable(const Component& vtimezone, std::int64_t current_year, WorkMeter& meter)
    : current_year_(current_year), meter_(meter) {
  for (const Component& child : vtimezone.children) {
    if (child.name != "STANDARD" && child.name != "DAYLIGHT") continue;
    const Property* start = child.first("DTSTART");
    const Property* from = child.first("TZOFFSETFROM");
    const Property* to = child.first("TZOFFSETTO");
    if (start == nullptr || from == nullptr || to == nullptr) continue;
    const std::optional<TimeValue> start_time = read_time_value(start->value);
    const std::optional<int> offset_from = read_utc_offset(from->value);
    const std::optional<int> offset_to = read_utc_offset(to->value);
    if (!start_time || !offset_from || !offset_to) continue;
    Observance observance;
    observance.start = start_time->wall;
    observance.offset_from = *offset_from;
    observance.offset_to = *offset_to;
    if (const Property* rrule = child.first("RRULE")) {
      auto parsed = parse_rule(rrule->value);
      if (Rule* rule = std::get_if<Rule>(&parsed); rule && !forbidden_combination(*rule)) {
        observance.rule = std::move(*rule);
      }
    }
    for (const Property& p : child.properties) {
      if (p.name != "RDATE") continue;
      std::size_t pos = 0;
      while (pos <= p.value.size()) {
        const std::size_t comma = std::min(p.value.find(',', pos), p.value.size());
        if (auto wall = first_time_of(std::string_view(p.value).substr(pos, comma - pos))) {
          observance.extra_onsets.push_back(*wall);
        }
        pos = comma + 1;
      }
    }
    observances_.push_back(std::move(observance));
  }
}

void ZoneTable::expand_through(std::int64_t year) {
  const Wall horizon = make_wall(year + 1, 1, 1, 0, 0, 0);
  transitions_.clear();
  for (const Observance& o : observances_) {
    auto add = [&](Wall onset) { transitions_.emplace_back(onset - o.offset_from, o.offset_to); };
    add(o.start);
    for (Wall onset : o.extra_onsets) add(onset);
    if (!o.rule) continue;
    std::optional<TimeValue> until;
    if (o.rule->until) until = read_time_value(*o.rule->until);
    RuleExpander onsets(*o.rule, o.start, false, &meter_);
    for (std::size_t n = 0; n < kMaxOnsetsPerObservance; ++n) {
      const std::optional<Wall> onset = onsets.next();
      if (!onset || *onset >= horizon) break;
      if (until && is_after_until(*until, *onset, *onset - o.offset_from)) break;
      if (*onset != o.start) add(*onset);
    }
  }
  std::stable_sort(transitions_.begin(), transitions_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Cut short by the meter: the table holds too few onsets to be kept.
  expanded_through_ = meter_.task_spent() ? INT64_MIN : year;
}

int ZoneTable::offset_at(Instant instant) {
  if (observances_.empty()) return 0;
  if (instant >= covered_until_) {
    const std::int64_t year = civil_from_days(day_of_wall(instant)).year;
    const std::int64_t needed = std::max(year, current_year_) + kCoverageYears;
    if (expanded_through_ < needed) expand_through(needed + kExtraYears);
    // Instants up to a day before the year that would need more coverage.
    covered_until_ =
        expanded_through_ == INT64_MIN
            ? INT64_MIN
            : make_wall(expanded_through_ - kCoverageYears + 1, 1, 1, 0, 0, 0) - kSecondsPerDay;
  }
  const auto after = std::upper_bound(
      transitions_.begin(), transitions_.end(), instant,
      [](Instant t, const std::pair<Instant, int>& entry) { return t < entry.first; });
  return after == transitions_.begin() ? 0 : std::prev(after)->second;
}

}  // namespace bf::ical
