/*
 * Turns the day's agenda between JSON, a plain struct and the rows and tooltip the tray shows.
 * Reading goes through small checked accessors that throw std::invalid_argument on a wrong shape,
 * so the functions that build texts and rows work on typed data. tray.cpp calls tray_menu_items on
 * every rebuild and tray_tooltip on every state change, and turns the rows into GTK widgets. The
 * code keeps no state between calls, so a row carries its id, link or series itself, for the
 * activation handler to read back.
 */
#include "platform/tray_menu.h"

#include <algorithm>
#include <stdexcept>

#include "bridge/permissions.h"

namespace bf {
namespace {

// An absent member and an explicit null look the same to callers. The shared null is static
// because a reference is returned, and it must outlive the call.
const nlohmann::json& member(const nlohmann::json& object, const char* name) {
  static const nlohmann::json kNull;
  const auto it = object.find(name);
  return it == object.end() ? kNull : *it;
}

std::string text(const nlohmann::json& object, const char* name) {
  const nlohmann::json& value = member(object, name);
  if (!value.is_string()) throw std::invalid_argument(std::string("`") + name + "` is not a text");
  return value.get<std::string>();
}

// A text, or empty for null or an absent member.
std::string optional_text(const nlohmann::json& object, const char* name) {
  return member(object, name).is_null() ? std::string() : text(object, name);
}

// UTF-8 bytes after the first of a character have the form 10xxxxxx: "è" is C3 A8, and A8 & C0
// gives 80.
bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

TrayMenuItem entry(std::string id, std::string label, bool sensitive = true) {
  return {.separator = false,
          .id = std::move(id),
          .label = std::move(label),
          .sensitive = sensitive,
          .link = {},
          .tooltip = {},
          .series = {},
          .submenu = {}};
}

TrayMenuItem separator() {
  TrayMenuItem item = entry({}, {});
  item.separator = true;
  return item;
}

// The entry that joins meeting `n`: sensitive with a link the opener opens.
TrayMenuItem join_entry(std::string id, std::string label, const DayMeeting& m) {
  TrayMenuItem item = entry(std::move(id), std::move(label));
  item.sensitive = !m.link.empty() && is_openable_url(m.link);
  // The link is copied only once it passes the check, since on_activate takes the presence of a
  // link as the sign to open it.
  if (item.sensitive) item.link = m.link;
  return item;
}

}  // namespace

// The first malformed member throws, and the agenda is local until returned, so a caller gets a
// complete agenda or none.
DayAgenda day_agenda_from_json(const nlohmann::json& value) {
  if (!value.is_object()) throw std::invalid_argument("the day agenda is not an object");
  const nlohmann::json& meetings = member(value, "meetings");
  if (!meetings.is_array()) throw std::invalid_argument("`meetings` is not a list");
  DayAgenda agenda;
  for (const auto& m : meetings) {
    if (!m.is_object()) throw std::invalid_argument("a meeting is not an object");
    const nlohmann::json& snoozed = member(m, "snoozed");
    if (!snoozed.is_null() && !snoozed.is_boolean())
      throw std::invalid_argument("`snoozed` is not true or false");
    // The values are matched to DayMeeting by position, so their order here has to follow that
    // type.
    agenda.meetings.push_back(
        {text(m, "time"), text(m, "title"), optional_text(m, "link"), optional_text(m, "join"),
         snoozed.is_boolean() && snoozed.get<bool>(), series_from_json(member(m, "series"))});
  }
  agenda.paused_until = optional_text(value, "pausedUntil");
  const nlohmann::json& stale = member(value, "stale");
  if (!stale.is_null() && !stale.is_array()) throw std::invalid_argument("`stale` is not a list");
  // The conditional yields a temporary array, which the range-for keeps alive for the whole loop;
  // null gives no iterations.
  for (const auto& s : stale.is_null() ? nlohmann::json::array() : stale) {
    if (!s.is_object()) throw std::invalid_argument("a stale calendar is not an object");
    agenda.stale.push_back({text(s, "id"), text(s, "line"), text(s, "reason")});
  }
  return agenda;
}

// Empty optional texts and a missing series are written as null, which day_agenda_from_json reads
// back as empty.
nlohmann::json day_agenda_to_json(const DayAgenda& agenda) {
  nlohmann::json meetings = nlohmann::json::array();
  for (const auto& m : agenda.meetings) {
    meetings.push_back({{"time", m.time},
                        {"title", m.title},
                        {"link", m.link.empty() ? nlohmann::json() : nlohmann::json(m.link)},
                        {"join", m.join.empty() ? nlohmann::json() : nlohmann::json(m.join)},
                        {"snoozed", m.snoozed},
                        {"series", m.series ? series_to_json(*m.series) : nlohmann::json()}});
  }
  nlohmann::json stale = nlohmann::json::array();
  for (const auto& s : agenda.stale) {
    stale.push_back({{"id", s.id}, {"line", s.line}, {"reason", s.reason}});
  }
  return {{"meetings", std::move(meetings)},
          {"pausedUntil",
           agenda.paused_until.empty() ? nlohmann::json() : nlohmann::json(agenda.paused_until)},
          {"stale", std::move(stale)}};
}

// Null means the meeting has no series. The calendar and title may be empty texts, but an empty
// uid is refused.
std::optional<DaySeries> series_from_json(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) throw std::invalid_argument("`series` is not an object");
  DaySeries series{text(value, "uid"), text(value, "calendar"), text(value, "title")};
  if (series.uid.empty()) throw std::invalid_argument("a series has an empty `uid`");
  return series;
}

nlohmann::json series_to_json(const DaySeries& series) {
  return {{"uid", series.uid}, {"calendar", series.calendar}, {"title", series.title}};
}

std::string shortened_title(std::string_view title) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (is_utf8_continuation(title[i])) continue;
    // The limit is tested only when a further character starts, so the cut never splits one and a
    // title of exactly the limit stays whole. With a limit of 4, "caffè" would become "caff…";
    // with 5 it would be returned unchanged.
    if (chars == kTrayTitleChars) return std::string(title.substr(0, i)) + "…";
    ++chars;
  }
  return std::string(title);
}

std::string meeting_text(const DayMeeting& meeting) {
  const std::string text = meeting.time + " «" + shortened_title(meeting.title) + "»";
  return meeting.snoozed ? "⏰ " + text + " (posticipata)" : text;
}

// The first condition that holds wins: warning, stale calendar, pause, next meeting. With several
// stale calendars only the first one's line appears here, while the menu lists them all.
std::string tray_tooltip(const DayAgenda& agenda, std::string_view warning) {
  if (!warning.empty()) return std::string(warning);
  if (!agenda.stale.empty()) return agenda.stale.front().line;
  if (!agenda.paused_until.empty()) {
    return "⏸ Promemoria in pausa fino alle " + agenda.paused_until;
  }
  if (!agenda.meetings.empty()) return "Prossima: " + meeting_text(agenda.meetings.front());
  return "Bannerfly — le tue call in arrivo";
}

std::vector<TrayMenuItem> tray_menu_items(const DayAgenda& agenda) {
  std::vector<TrayMenuItem> items;
  for (std::size_t i = 0; i < agenda.stale.size(); ++i) {
    TrayMenuItem warning = entry("stale-" + std::to_string(i + 1), agenda.stale[i].line, false);
    warning.tooltip = agenda.stale[i].reason;
    items.push_back(std::move(warning));
  }
  const std::size_t shown = std::min(agenda.meetings.size(), kTrayMeetingsShown);
  for (std::size_t i = 0; i < shown; ++i) {
    const DayMeeting& m = agenda.meetings[i];
    const std::string n = std::to_string(i + 1);
    const std::string label = meeting_text(m);
    if (!m.series) {
      TrayMenuItem item = join_entry("meeting-" + n, label, m);
      // The join text is added only when the row can really open its link.
      if (item.sensitive && !m.join.empty()) item.label += " — " + m.join;
      items.push_back(std::move(item));
      continue;
    }
    // menu_widget connects no activation handler to a row with a submenu, so joining has to be a
    // child row here.
    TrayMenuItem item = entry("meeting-" + n, label);
    item.submenu.push_back(join_entry("join-" + n, m.join.empty() ? "Entra" : m.join, m));
    TrayMenuItem silence =
        entry("silence-" + n, "Non ricordare più «" + shortened_title(m.series->title) + "»");
    // The series travels as JSON text, with its full title rather than the shortened one, and
    // on_activate passes it unchanged to the "silence-series" action.
    silence.series = series_to_json(*m.series).dump();
    item.submenu.push_back(std::move(silence));
    items.push_back(std::move(item));
  }
  if (shown == 0) items.push_back(entry("no-meetings", "Nessuna riunione per oggi", false));
  items.push_back(separator());
  // One of the two rows is offered, depending on the pause. Their ids, like those of the rows
  // below, must match the ones handle_tray_menu_event compares, since it ignores any other.
  items.push_back(agenda.paused_until.empty()
                      ? entry("pause", "Pausa promemoria per 1 ora")
                      : entry("resume", "Riprendi i promemoria (in pausa fino alle " +
                                            agenda.paused_until + ")"));
  items.push_back(separator());
  items.push_back(entry("settings", "Impostazioni…"));
  items.push_back(entry("demo", "Prova animazione ✨"));
  items.push_back(entry("quit", "Esci"));
  return items;
}

}  // namespace bf
