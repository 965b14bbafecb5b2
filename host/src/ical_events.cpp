#include "ical_events.h"

#include <time.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "ical_lines.h"
#include "ical_rrule.h"
#include "ical_time.h"
#include "ical_zone.h"
#include "meeting_link.h"

namespace bf {

namespace {

using namespace ical;

// At most this many occurrences of one series are looked at per call,
// counted from the first one of the series.
constexpr int kOccurrenceCap = 1000;
// A series of which this many occurrences in a row are all excluded is
// taken to be broken.
constexpr int kMaxExcludedInARow = 501;

// Raised for the failures that reject the whole call.
struct Failure {
  std::string text;
};

std::string in_guillemets(std::string_view text) { return "«" + std::string(text) + "»"; }

// How the wall times of one value become instants.
struct Clock {
  enum class Kind { Utc, Local, Zone } kind = Kind::Local;
  ZoneTable* zone = nullptr;
};

Instant local_instant(Wall wall) {
  return wall_to_instant(wall, local_offset_at, Ambiguity::EarlierInstant);
}

Instant instant_of(Wall wall, bool is_date, const Clock& clock) {
  if (is_date) return local_instant(wall);  // local midnight of that date
  switch (clock.kind) {
    case Clock::Kind::Utc:
      return wall;
    case Clock::Kind::Zone:
      return wall_to_instant(
          wall, [&](Instant t) { return clock.zone->offset_at(t); }, Ambiguity::OffsetAfterChange);
    case Clock::Kind::Local:
      break;
  }
  return local_instant(wall);
}

// The top-level component and the zones its VTIMEZONEs define, built when
// first used.
class Calendar {
 public:
  explicit Calendar(const Component& root) : root_(root) {
    const time_t now = time(nullptr);
    current_year_ = civil_from_days(day_of_wall(static_cast<Wall>(now))).year;
    for (const Component& child : root.children) {
      if (child.name != "VTIMEZONE") continue;
      if (const Property* tzid = child.first("TZID")) {
        zones_.try_emplace(unescape_text(tzid->value), Zone{&child, nullptr});
      }
    }
  }

  const Component& root() const { return root_; }

  // A value in UTC ("Z"); else the zone its TZID names in this calendar;
  // else UTC for the TZIDs "UTC", "GMT" and "Z"; else floating local time.
  Clock clock_of(const Property& property, const TimeValue& value) {
    if (value.utc) return {Clock::Kind::Utc};
    const std::string* tzid = property.parameter("TZID");
    if (tzid == nullptr) return {Clock::Kind::Local};
    if (auto it = zones_.find(*tzid); it != zones_.end()) {
      Zone& zone = it->second;
      if (!zone.table) zone.table = std::make_unique<ZoneTable>(*zone.component, current_year_);
      return {Clock::Kind::Zone, zone.table.get()};
    }
    if (*tzid == "UTC" || *tzid == "GMT" || *tzid == "Z") return {Clock::Kind::Utc};
    return {Clock::Kind::Local};
  }

 private:
  struct Zone {
    const Component* component;
    std::unique_ptr<ZoneTable> table;
  };
  const Component& root_;
  std::int64_t current_year_ = 1970;
  std::unordered_map<std::string, Zone> zones_;
};

struct Occurrence {
  Instant instant;
  Wall wall;
};

struct Candidate {
  std::string id;
  const std::string* title;
  std::int64_t start_ms;
  const std::optional<std::string>* link;
};

// Calls `visit(value_text, property)` for every value of every property
// named `name` (comma-separated lists; a PERIOD gives its start).
template <typename Visit>
void for_each_value(const Component& event, std::string_view name, Visit visit) {
  for (const Property& p : event.properties) {
    if (p.name != name) continue;
    std::string_view values = p.value;
    std::size_t pos = 0;
    while (pos <= values.size()) {
      const std::size_t comma = std::min(values.find(',', pos), values.size());
      const std::string_view value = values.substr(pos, comma - pos);
      visit(value.substr(0, value.find('/')), p);
      pos = comma + 1;
    }
  }
}

// The occurrences of one RRULE, in order, up to its UNTIL.
class RuleStream {
 public:
  RuleStream(const Rule& rule, const TimeValue& start, const Clock& clock)
      : expander_(rule, start.wall, start.is_date), is_date_(start.is_date), clock_(clock) {
    if (rule.until) {
      until_ = read_time_value(*rule.until);
      if (!until_) throw Failure{"UNTIL non leggibile: " + in_guillemets(*rule.until)};
    }
    advance();
  }
  const std::optional<Occurrence>& head() const { return head_; }
  void advance() {
    head_.reset();
    if (const std::optional<Wall> wall = expander_.next()) {
      const Instant instant = instant_of(*wall, is_date_, clock_);
      if (!until_ || !is_after_until(*until_, *wall, instant)) head_ = Occurrence{instant, *wall};
    }
  }

 private:
  RuleExpander expander_;
  bool is_date_;
  Clock clock_;
  std::optional<TimeValue> until_;
  std::optional<Occurrence> head_;
};

// The occurrences of a recurring event: its RRULEs and RDATEs merged in
// order of time, less its EXDATEs.
class Series {
 public:
  Series(const Component& event, const TimeValue& start, const Clock& clock, Calendar& calendar) {
    for (const Property& p : event.properties) {
      if (p.name != "RRULE") continue;
      // Every RRULE was read once already when the text was checked.
      const Rule rule = std::get<Rule>(parse_rule(p.value));
      if (auto problem = forbidden_combination(rule)) {
        throw Failure{"RRULE non valida (" + *problem + "): " + p.value};
      }
      rules_.emplace_back(rule, start, clock);
    }
    for_each_value(event, "RDATE", [&](std::string_view text, const Property& p) {
      if (const std::optional<TimeValue> value = read_time_value(text)) {
        const Clock rdate_clock = calendar.clock_of(p, *value);
        dates_.push_back({instant_of(value->wall, value->is_date, rdate_clock), value->wall});
      }
    });
    std::stable_sort(dates_.begin(), dates_.end(),
                     [](const Occurrence& a, const Occurrence& b) { return a.instant < b.instant; });
    for_each_value(event, "EXDATE", [&](std::string_view text, const Property& p) {
      const std::optional<TimeValue> value = read_time_value(text);
      if (!value) return;
      if (value->is_date) {
        ++excluded_days_[day_of_wall(value->wall)];
      } else {
        excluded_instants_.insert(instant_of(value->wall, false, calendar.clock_of(p, *value)));
      }
    });
  }

  std::optional<Occurrence> next() {
    while (true) {
      std::optional<Occurrence> occurrence = take_earliest();
      if (!occurrence || !excluded(*occurrence)) {
        excluded_in_a_row_ = 0;
        return occurrence;
      }
      if (++excluded_in_a_row_ >= kMaxExcludedInARow) {
        throw Failure{"troppe occorrenze di seguito escluse da EXDATE"};
      }
    }
  }

 private:
  std::optional<Occurrence> take_earliest() {
    RuleStream* best = nullptr;
    for (RuleStream& r : rules_) {
      if (r.head() && (!best || r.head()->instant < best->head()->instant)) best = &r;
    }
    const bool date_first = next_date_ < dates_.size() &&
                            (!best || dates_[next_date_].instant < best->head()->instant);
    if (date_first) return dates_[next_date_++];
    if (!best) return std::nullopt;
    const Occurrence occurrence = *best->head();
    best->advance();
    return occurrence;
  }

  // A date-time EXDATE removes every occurrence at its instant; a date
  // EXDATE the first occurrence on that calendar date.
  bool excluded(const Occurrence& o) {
    if (excluded_instants_.count(o.instant) != 0) return true;
    if (excluded_days_.empty()) return false;
    const auto day = excluded_days_.find(day_of_wall(o.wall));
    if (day == excluded_days_.end() || day->second == 0) return false;
    --day->second;
    return true;
  }

  std::vector<RuleStream> rules_;
  std::vector<Occurrence> dates_;
  std::size_t next_date_ = 0;
  std::unordered_set<Instant> excluded_instants_;
  std::map<std::int64_t, int> excluded_days_;
  int excluded_in_a_row_ = 0;
};

struct EventText {
  std::string uid;
  std::string title;
  std::optional<std::string> link;
};

EventText read_event_text(const Component& event) {
  EventText text;
  const Property* uid = event.first("UID");
  text.uid = uid ? unescape_text(uid->value) : "null";
  const Property* summary = event.first("SUMMARY");
  text.title = summary ? unescape_text(summary->value) : "";
  if (text.title.empty()) text.title = "Meeting";
  // The link's sources, in this order; text values are unescaped, the URL
  // and the X- property taken as written.
  std::string joined;
  bool any = false;
  for (const auto& [name, is_text] : {std::pair{"X-GOOGLE-CONFERENCE", false},
                                      {"LOCATION", true}, {"URL", false}, {"DESCRIPTION", true}}) {
    const Property* p = event.first(name);
    if (p == nullptr) continue;
    if (any) joined += '\n';
    joined += is_text ? unescape_text(p->value) : p->value;
    any = true;
  }
  text.link = find_meeting_link(joined);
  return text;
}

// Adds the candidates of one VEVENT.
void add_event(const Component& event, Calendar& calendar, double from_ms, double to_ms,
               std::deque<EventText>& texts, std::vector<Candidate>& out) {
  const Property* dtstart = event.first("DTSTART");
  if (dtstart == nullptr) return;
  const std::optional<TimeValue> start = read_time_value(dtstart->value);
  if (!start) throw Failure{"DTSTART non leggibile: " + in_guillemets(dtstart->value)};
  const EventText* text = nullptr;  // read for the first candidate only
  auto add = [&](Instant instant) {
    if (text == nullptr) text = &texts.emplace_back(read_event_text(event));
    const std::int64_t ms = instant * 1000;
    out.push_back({text->uid + "-" + std::to_string(ms), &text->title, ms, &text->link});
  };
  auto in_window = [&](Instant instant) {
    const double ms = static_cast<double>(instant) * 1000;
    return from_ms <= ms && ms <= to_ms;
  };

  const Clock clock = calendar.clock_of(*dtstart, *start);
  const bool recurring = event.first("RRULE") || event.first("RDATE");
  if (!recurring || event.first("RECURRENCE-ID")) {
    const Instant instant = instant_of(start->wall, start->is_date, clock);
    if (in_window(instant)) add(instant);
    return;
  }
  Series series(event, *start, clock, calendar);
  for (int examined = 0;; ++examined) {
    const std::optional<Occurrence> occurrence = series.next();
    if (!occurrence || examined == kOccurrenceCap) break;
    if (static_cast<double>(occurrence->instant) * 1000 > to_ms) break;
    if (in_window(occurrence->instant)) add(occurrence->instant);
  }
}

// Whether every RRULE anywhere in the text reads as a rule.
bool rules_readable(const Component& component) {
  for (const Property& p : component.properties) {
    if (p.name == "RRULE" && std::holds_alternative<std::string>(parse_rule(p.value))) {
      return false;
    }
  }
  return std::all_of(component.children.begin(), component.children.end(), rules_readable);
}

}  // namespace

ParseOutcome parse_events(std::string_view text, double from_ms, double to_ms) {
  ParseOutcome outcome;
  tzset();  // follow the current TZ of the process
  const ScanResult scan = scan_calendar(text);
  if (scan.status == ScanResult::Status::NoContentLine) {
    outcome.error = "Il calendario non contiene alcuna riga iCalendar";
    return outcome;
  }
  outcome.ok = true;
  if (scan.status == ScanResult::Status::Fault || scan.components.empty() ||
      !std::all_of(scan.components.begin(), scan.components.end(), rules_readable)) {
    return outcome;
  }

  Calendar calendar(scan.components.front());
  std::deque<EventText> texts;  // candidates point into it
  std::vector<Candidate> candidates;
  try {
    for (const Component& child : calendar.root().children) {
      if (child.name == "VEVENT") add_event(child, calendar, from_ms, to_ms, texts, candidates);
    }
  } catch (const Failure& failure) {
    outcome.ok = false;
    outcome.error = failure.text;
    return outcome;
  }

  std::unordered_set<std::string_view> seen;
  std::vector<const Candidate*> kept;
  for (const Candidate& c : candidates) {
    if (seen.insert(c.id).second) kept.push_back(&c);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Candidate* a, const Candidate* b) { return a->start_ms < b->start_ms; });
  for (const Candidate* c : kept) {
    outcome.events.push_back({{"id", c->id},
                              {"title", *c->title},
                              {"start", c->start_ms},
                              {"link", *c->link ? nlohmann::json(**c->link) : nullptr}});
  }
  return outcome;
}

}  // namespace bf
