#include "ical/events.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "ical/bounded_earliest.h"
#include "ical/calendar_owner.h"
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
// Keeping a meeting among the earliest of the window (its id made, the heap
// reordered) costs some 10 steps; twice that is charged, for a margin. A
// feed whose series come latest first would otherwise keep and push out
// millions of them.
constexpr std::int64_t kKeptMeetingWork = 20;

// Raised for what loses one event.
struct EventFault {
  std::string reason;
  std::size_t line;
};

std::string in_guillemets(std::string_view text) { return "«" + std::string(text) + "»"; }

// How the wall times of one value become instants.
struct Clock {
  enum class Kind : std::uint8_t { Utc, Local, Zone } kind = Kind::Local;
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

// Why a meeting that was read is not returned.
enum class LeftOut : std::uint8_t { No, Cancelled, Declined };

struct EventText {
  std::string uid;  // "null" without one, as the id writes it
  bool has_uid = false;
  bool all_day = false;  // its start is a date, not a time
  std::string title;
  std::optional<std::string> link;
  LeftOut left_out = LeftOut::No;
};

struct Candidate {
  const EventText* text;
  std::int64_t start_ms;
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
    if (const auto& head = rules_[index].head()) heads_.emplace(head->instant, index);
  }

  std::optional<Occurrence> take_earliest() {
    const bool date_first = next_date_ < dates_.size() &&
                            (heads_.empty() || dates_[next_date_].instant < heads_.top().first);
    if (date_first) return dates_[next_date_++];
    if (heads_.empty()) return std::nullopt;
    const std::size_t index = heads_.top().second;
    heads_.pop();
    std::optional<Occurrence> occurrence = rules_[index].head();  // queued, so it has one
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

// Whether `text` is `upper` (a token in capitals) written in any case.
bool is_token(std::string_view text, std::string_view upper) {
  return std::equal(text.begin(), text.end(), upper.begin(), upper.end(),
                    [](unsigned char a, char b) { return std::toupper(a) == b; });
}

bool is_cancelled(const Component& event) {
  const Property* status = event.first("STATUS");
  return status != nullptr && is_token(status->value, "CANCELLED");
}

bool parameter_is(const Property& property, std::string_view name, std::string_view value) {
  const std::string* given = property.parameter(name);
  return given != nullptr && is_token(*given, value);
}

// The UID of a VEVENT, unescaped, if it has one.
std::optional<std::string> uid_of(const Component& event) {
  const Property* uid = event.first("UID");
  if (uid == nullptr) return std::nullopt;
  return unescape_text(uid->value);
}

// Whether the owner is an ATTENDEE who answered DECLINED. An instance that
// lists no attendee has those of its series.
bool is_declined(const Component& event, const Component* series, const std::string& owner) {
  const Component& listing = event.first("ATTENDEE") || series == nullptr ? event : *series;
  return std::any_of(listing.properties.begin(), listing.properties.end(), [&](const Property& p) {
    return p.name == "ATTENDEE" && is_owner_address(p.value, owner) &&
           parameter_is(p, "PARTSTAT", "DECLINED");
  });
}

// The first link of the event's link sources, in this order; text values
// are unescaped, the URL and the X- property taken as written.
std::optional<std::string> event_link(const Component& event) {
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
  return find_meeting_link(joined);
}

std::string event_title(const Component& event) {
  const Property* summary = event.first("SUMMARY");
  return summary ? unescape_text(summary->value) : "";
}

// The texts of a VEVENT; an instance of a series (`series` not null) takes
// the series' title and link where it has none of its own.
EventText read_event_text(const Component& event, const Component* series,
                          const std::optional<std::string>& owner) {
  EventText text;
  const std::optional<std::string> uid = uid_of(event);
  text.uid = uid.value_or("null");
  text.has_uid = uid.has_value();
  text.title = event_title(event);
  if (text.title.empty() && series != nullptr) text.title = event_title(*series);
  if (text.title.empty()) text.title = "Meeting";
  text.link = event_link(event);
  if (!text.link && series != nullptr) text.link = event_link(*series);
  if (is_cancelled(event)) {
    text.left_out = LeftOut::Cancelled;
  } else if (owner && is_declined(event, series, *owner)) {
    text.left_out = LeftOut::Declined;
  }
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

// Throws EventFault for a VEVENT that cannot be used at all; gives its
// DTSTART, if it has one.
std::optional<TimeValue> readable_start(const Component& event) {
  if (event.fault) throw EventFault{event.fault->reason, event.fault->line};
  if (auto fault = unreadable_rule(event)) throw *fault;
  const Property* dtstart = event.first("DTSTART");
  if (dtstart == nullptr) return std::nullopt;
  std::optional<TimeValue> start = read_time_value(dtstart->value);
  if (!start) {
    throw EventFault{"DTSTART non leggibile: " + in_guillemets(dtstart->value), dtstart->line};
  }
  return start;
}

bool is_recurring(const Component& event) { return event.first("RRULE") || event.first("RDATE"); }

// The occurrences of one series that its instances (RECURRENCE-ID) replace:
// those at an instant, and the first one on each date given as a date.
class ReplacedOccurrences {
 public:
  void add(const TimeValue& value, const Clock& clock) {
    if (value.is_date) {
      ++days_[day_of_wall(value.wall)];
    } else {
      instants_.insert(instant_of(value.wall, false, clock));
    }
  }
  bool replaces(const Occurrence& o) {
    if (instants_.count(o.instant) != 0) return true;
    const auto day = days_.find(day_of_wall(o.wall));
    if (day == days_.end() || day->second == 0) return false;
    --day->second;
    return true;
  }

 private:
  std::unordered_set<Instant> instants_;
  std::map<std::int64_t, int> days_;
};

// The series of the feed and the occurrences their instances replace, by
// UID, wherever in the feed the instances stand.
struct SeriesIndex {
  std::unordered_map<std::string, const Component*> series;  // the first of each UID
  std::unordered_map<std::string, ReplacedOccurrences> replaced;
};

// Only VEVENTs that can be used count: an unreadable instance replaces
// nothing (it is lost, and its series keeps that occurrence).
SeriesIndex index_series(const Component& root, Calendar& calendar) {
  SeriesIndex index;
  for (const Component& event : root.children) {
    if (event.name != "VEVENT") continue;
    const std::optional<std::string> uid = uid_of(event);
    if (!uid) continue;
    try {
      readable_start(event);
    } catch (const EventFault&) {
      continue;
    }
    const Property* recurrence_id = event.first("RECURRENCE-ID");
    if (recurrence_id == nullptr) {
      if (is_recurring(event)) index.series.try_emplace(*uid, &event);
      continue;
    }
    if (const std::optional<TimeValue> value = read_time_value(recurrence_id->value)) {
      index.replaced[*uid].add(*value, calendar.clock_of(*recurrence_id, *value));
    }
  }
  return index;
}

// What one VEVENT needs besides itself.
struct EventContext {
  Calendar& calendar;
  WorkMeter& meter;
  const SeriesIndex& index;
  const std::optional<std::string>& owner;
  double from_ms;
  double to_ms;
};

// Adds the candidates of one VEVENT; throws EventFault when it is lost.
void add_event(const Component& event, const EventContext& context, std::deque<EventText>& texts,
               std::vector<Candidate>& out) {
  std::optional<TimeValue> start = readable_start(event);
  const Property* recurrence_id = event.first("RECURRENCE-ID");
  // An instance without a DTSTART of its own starts where its series had it.
  const Property* start_property = start ? event.first("DTSTART") : recurrence_id;
  if (!start && recurrence_id != nullptr) start = read_time_value(recurrence_id->value);
  if (!start) return;

  const std::optional<std::string> uid = uid_of(event);
  const Component* series = nullptr;
  if (recurrence_id != nullptr && uid) {
    if (auto it = context.index.series.find(*uid); it != context.index.series.end()) {
      series = it->second;
    }
  }
  const EventText* text = nullptr;  // read for the first candidate only
  auto add = [&](Instant instant) {
    if (text == nullptr) {
      EventText& read = texts.emplace_back(read_event_text(event, series, context.owner));
      read.all_day = start->is_date;
      text = &read;
    }
    out.push_back({text, instant * 1000});
  };
  auto in_window = [&](Instant instant) {
    const double ms = static_cast<double>(instant) * 1000;
    return context.from_ms <= ms && ms <= context.to_ms;
  };

  const Clock clock = context.calendar.clock_of(*start_property, *start);
  if (!is_recurring(event) || recurrence_id != nullptr) {
    const Instant instant = instant_of(start->wall, start->is_date, clock);
    if (in_window(instant)) add(instant);
    return;
  }
  std::optional<ReplacedOccurrences> replaced;
  if (uid) {
    if (auto it = context.index.replaced.find(*uid); it != context.index.replaced.end()) {
      replaced = it->second;
    }
  }
  Series occurrences(event, *start, clock, context.calendar, context.meter);
  // Replaced occurrences count towards the cap like the others.
  for (int examined = 0;; ++examined) {
    const std::optional<Occurrence> occurrence = occurrences.next();
    if (!occurrence || examined == kOccurrenceCap) break;
    if (static_cast<double>(occurrence->instant) * 1000 > context.to_ms) break;
    const bool is_replaced = replaced && replaced->replaces(*occurrence);
    if (in_window(occurrence->instant) && !is_replaced) add(occurrence->instant);
  }
}

}  // namespace

ParseOutcome parse_events(std::string_view text, double from_ms, double to_ms,
                          const FeedSource& source) {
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
  const Property* calendar_name = root.first("X-WR-CALNAME");
  const std::optional<std::string> owner = calendar_owner(
      source.url, calendar_name ? unescape_text(calendar_name->value) : "", source.owner_email);
  const SeriesIndex index = index_series(root, calendar);
  const EventContext context{calendar, meter, index, owner, from_ms, to_ms};

  std::deque<EventText> texts;   // candidates point into it
  std::vector<Candidate> found;  // those of one event, kept once it has been read whole
  BoundedEarliest<const EventText*> earliest(kMaxMeetings);
  for (const Component& child : root.children) {
    if (child.name != "VEVENT") continue;
    found.clear();
    meter.start_task(kEventWork);
    try {
      add_event(child, context, texts, found);
      if (meter.task_spent())
        throw EventFault{"ricorrenze troppo costose da calcolare", child.line};
    } catch (const EventFault& fault) {
      lose(fault.reason, fault.line);
      continue;
    }
    // Charged to the feed: once its work is spent, later series are lost.
    for (const Candidate& c : found) {
      if (earliest.offer(c.start_ms, c.text,
                         [&] { return c.text->uid + "-" + std::to_string(c.start_ms); })) {
        meter.spend(kKeptMeetingWork);
      }
    }
  }

  for (auto& [start_ms, order, id, event] : earliest.take_sorted()) {
    switch (event->left_out) {
      case LeftOut::Cancelled:
        ++outcome.left_out.cancelled;
        continue;
      case LeftOut::Declined:
        ++outcome.left_out.declined;
        continue;
      case LeftOut::No:
        break;
    }
    outcome.events.push_back({{"id", std::move(id)},
                              {"title", event->title},
                              {"start", start_ms},
                              {"link", event->link ? nlohmann::json(*event->link) : nullptr},
                              {"uid", event->has_uid ? nlohmann::json(event->uid) : nullptr},
                              {"allDay", event->all_day}});
  }
  outcome.left_out.over_limit = earliest.dropped();
  return outcome;
}

std::string describe_lost(const LostEvents& lost) {
  return std::to_string(lost.count) + " eventi illeggibili ignorati (riga " +
         std::to_string(lost.first_line) + ": " + lost.first_reason + ")";
}

std::vector<std::string> describe_left_out(const LeftOutEvents& left_out) {
  std::vector<std::string> lines;
  if (const int excluded = left_out.cancelled + left_out.declined; excluded > 0) {
    lines.push_back(std::to_string(excluded) + " annullati o rifiutati esclusi (" +
                    std::to_string(left_out.cancelled) + " annullati, " +
                    std::to_string(left_out.declined) + " rifiutati)");
  }
  if (left_out.over_limit > 0) {
    lines.push_back(std::to_string(left_out.over_limit) + " eventi oltre il limite ignorati");
  }
  return lines;
}

}  // namespace bf
