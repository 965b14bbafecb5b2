#include "ical/events.h"

#include <time.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "ical/content_lines.h"
#include "ical/date_time.h"
#include "ical/meeting_link.h"
#include "ical/rrule.h"
#include "ical/work_budget.h"
#include "ical/zone.h"

namespace bf {

namespace {

using namespace ical;

// At most this many occurrences of one series are looked at per call,
// counted from the first one of the series.
constexpr int kOccurrenceCap = 1000;
// A series of which this many occurrences in a row are all excluded is
// taken to be broken.
constexpr int kMaxExcludedInARow = 501;

// Expansion work (days and clock steps looked at, occurrences made): each
// event may use this much, the feed as a whole a base plus a share per byte
// of its text. A weekly series costs 8 steps an occurrence, so at most about
// 8,000 within the cap; a step costs some tens of nanoseconds, so a feed of
// 5 MB stays well under a second and a small one under a tenth.
constexpr std::int64_t kEventWork = 1'000'000;
constexpr std::int64_t kFeedBaseWork = 1'000'000;
constexpr std::int64_t kFeedWorkPerByte = 2;

// Raised for what loses one event.
struct EventFault {
  std::string reason;
  std::size_t line;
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
  Calendar(const Component& root, WorkMeter& meter) : root_(root), meter_(meter) {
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
      if (!zone.table) {
        zone.table = std::make_unique<ZoneTable>(*zone.component, current_year_, meter_);
      }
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
  WorkMeter& meter_;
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
  RuleStream(const Rule& rule, const TimeValue& start, const Clock& clock, WorkMeter& meter,
             std::size_t line)
      : expander_(rule, start.wall, start.is_date, &meter), is_date_(start.is_date), clock_(clock) {
    if (rule.until) {
      until_ = read_time_value(*rule.until);
      if (!until_) throw EventFault{"UNTIL non leggibile: " + in_guillemets(*rule.until), line};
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
  Series(const Component& event, const TimeValue& start, const Clock& clock, Calendar& calendar,
         WorkMeter& meter)
      : event_line_(event.line) {
    for (const Property& p : event.properties) {
      if (p.name != "RRULE") continue;
      // Every RRULE of the event was read once already.
      const Rule rule = std::get<Rule>(parse_rule(p.value));
      if (auto problem = forbidden_combination(rule)) {
        throw EventFault{"RRULE non valida (" + *problem + ")", p.line};
      }
      rules_.emplace_back(rule, start, clock, meter, p.line);
    }
    for (std::size_t i = 0; i < rules_.size(); ++i) queue_rule(i);
    for_each_value(event, "RDATE", [&](std::string_view text, const Property& p) {
      if (const std::optional<TimeValue> value = read_time_value(text)) {
        const Clock rdate_clock = calendar.clock_of(p, *value);
        dates_.push_back({instant_of(value->wall, value->is_date, rdate_clock), value->wall});
      }
    });
    std::stable_sort(dates_.begin(), dates_.end(), [](const Occurrence& a, const Occurrence& b) {
      return a.instant < b.instant;
    });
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
        throw EventFault{"troppe occorrenze di seguito escluse da EXDATE", event_line_};
      }
    }
  }

 private:
  // The rules' next occurrences, earliest on top (ties: the rule written first).
  using Head = std::pair<Instant, std::size_t>;

  void queue_rule(std::size_t index) {
    if (const auto& head = rules_[index].head()) heads_.push({head->instant, index});
  }

  std::optional<Occurrence> take_earliest() {
    const bool date_first = next_date_ < dates_.size() &&
                            (heads_.empty() || dates_[next_date_].instant < heads_.top().first);
    if (date_first) return dates_[next_date_++];
    if (heads_.empty()) return std::nullopt;
    const std::size_t index = heads_.top().second;
    heads_.pop();
    const Occurrence occurrence = *rules_[index].head();
    rules_[index].advance();
    queue_rule(index);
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

  std::size_t event_line_;
  std::vector<RuleStream> rules_;
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heads_;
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
                                      {"LOCATION", true},
                                      {"URL", false},
                                      {"DESCRIPTION", true}}) {
    const Property* p = event.first(name);
    if (p == nullptr) continue;
    if (any) joined += '\n';
    joined += is_text ? unescape_text(p->value) : p->value;
    any = true;
  }
  text.link = find_meeting_link(joined);
  return text;
}

// The first RRULE of the component or of those it holds that does not read
// as a rule.
std::optional<EventFault> unreadable_rule(const Component& component) {
  for (const Property& p : component.properties) {
    if (p.name != "RRULE") continue;
    auto parsed = parse_rule(p.value);
    if (auto* fault = std::get_if<std::string>(&parsed)) {
      return EventFault{"RRULE non valida (" + *fault + ")", p.line};
    }
  }
  for (const Component& child : component.children) {
    if (auto fault = unreadable_rule(child)) return fault;
  }
  return std::nullopt;
}

// Adds the candidates of one VEVENT; throws EventFault when it is lost.
void add_event(const Component& event, Calendar& calendar, WorkMeter& meter, double from_ms,
               double to_ms, std::deque<EventText>& texts, std::vector<Candidate>& out) {
  if (event.fault) throw EventFault{event.fault->reason, event.fault->line};
  if (auto fault = unreadable_rule(event)) throw *fault;
  const Property* dtstart = event.first("DTSTART");
  if (dtstart == nullptr) return;
  const std::optional<TimeValue> start = read_time_value(dtstart->value);
  if (!start) {
    throw EventFault{"DTSTART non leggibile: " + in_guillemets(dtstart->value), dtstart->line};
  }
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
  Series series(event, *start, clock, calendar, meter);
  for (int examined = 0;; ++examined) {
    const std::optional<Occurrence> occurrence = series.next();
    if (!occurrence || examined == kOccurrenceCap) break;
    if (static_cast<double>(occurrence->instant) * 1000 > to_ms) break;
    if (in_window(occurrence->instant)) add(occurrence->instant);
  }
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
  if (scan.components.empty()) return outcome;
  const Component& root = scan.components.front();
  auto lose = [&](const std::string& reason, std::size_t line) {
    if (outcome.lost.count++ == 0)
      outcome.lost.first_line = line, outcome.lost.first_reason = reason;
  };
  if (scan.status == ScanResult::Status::CutShort) {
    for (const Component& child : root.children) {
      if (child.name == "VEVENT") lose(scan.cut.reason, scan.cut.line);
    }
    return outcome;
  }

  WorkMeter meter(kFeedBaseWork + kFeedWorkPerByte * static_cast<std::int64_t>(text.size()));
  Calendar calendar(root, meter);
  std::deque<EventText> texts;  // candidates point into it
  std::vector<Candidate> candidates;
  for (const Component& child : root.children) {
    if (child.name != "VEVENT") continue;
    const std::size_t kept = candidates.size();
    meter.start_task(kEventWork);
    try {
      add_event(child, calendar, meter, from_ms, to_ms, texts, candidates);
      if (meter.task_spent())
        throw EventFault{"ricorrenze troppo costose da calcolare", child.line};
    } catch (const EventFault& fault) {
      candidates.resize(kept);
      lose(fault.reason, fault.line);
    }
  }

  std::unordered_set<std::string_view> seen;
  std::vector<const Candidate*> kept;
  for (const Candidate& c : candidates) {
    if (seen.insert(c.id).second) kept.push_back(&c);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate* a, const Candidate* b) {
    return a->start_ms < b->start_ms;
  });
  for (const Candidate* c : kept) {
    outcome.events.push_back({{"id", c->id},
                              {"title", *c->title},
                              {"start", c->start_ms},
                              {"link", *c->link ? nlohmann::json(**c->link) : nullptr}});
  }
  return outcome;
}

std::string describe_lost(const LostEvents& lost) {
  return std::to_string(lost.count) + " eventi illeggibili ignorati (riga " +
         std::to_string(lost.first_line) + ": " + lost.first_reason + ")";
}

}  // namespace bf
