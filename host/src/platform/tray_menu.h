// What the tray menu holds, as plain data: the day's next meetings, the
// pause, and the three fixed entries. The indicator (tray.cpp) draws it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bf {

// The series a meeting belongs to, which "Non ricordare più" silences: its
// UID, its calendar's id and its title, as the overlay page gives them.
struct DaySeries {
  std::string uid;
  std::string calendar;
  std::string title;
};

// One meeting of the rest of today: its start as "HH:MM", its title, its
// link (empty without one) and its series (none without a UID).
struct DayMeeting {
  std::string time;
  std::string title;
  std::string link;
  std::optional<DaySeries> series;
};

// A calendar whose last download failed: the line that says so ("⚠️
// «name» non aggiornato dalle HH:MM") and why, without its address.
struct StaleCalendar {
  std::string id;
  std::string line;
  std::string reason;
};

// What the overlay page tells of the day: the next meetings, earliest first,
// the time the reminders are paused until ("HH:MM"; empty: not paused), and
// the calendars that could not be read.
struct DayAgenda {
  std::vector<DayMeeting> meetings;
  std::string paused_until;
  std::vector<StaleCalendar> stale;
};

// Reads {"meetings": [{"time", "title", "link", "series"}], "pausedUntil",
// "stale": [{"id", "line", "reason"}]}, where a link, a series ({"uid",
// "calendar", "title"}, the uid not empty) and the pause may be null or
// absent, and "stale" absent. Throws std::invalid_argument naming what is
// wrong.
DayAgenda day_agenda_from_json(const nlohmann::json& value);
nlohmann::json day_agenda_to_json(const DayAgenda& agenda);

inline constexpr std::size_t kTrayMeetingsShown = 5;
inline constexpr std::size_t kTrayTitleChars = 40;

// A title of more than 40 characters (Unicode code points), cut to 40 and
// ended with "…".
std::string shortened_title(std::string_view title);

struct TrayMenuItem {
  bool separator = false;
  std::string id;  // what an activation runs; empty for a separator
  std::string label;
  bool sensitive = true;
  std::string link;     // what a meeting's entry opens
  std::string tooltip;  // more about the entry, for whoever can show it
  std::string series;   // the series, as JSON, that a "Non ricordare più" entry silences
  std::vector<TrayMenuItem> submenu;
};

// A series as JSON ({"uid", "calendar", "title"}, the uid not empty), none
// for null; throws std::invalid_argument for anything else.
std::optional<DaySeries> series_from_json(const nlohmann::json& value);
nlohmann::json series_to_json(const DaySeries& series);

// The menu, top to bottom: a warning line for each calendar that could not
// be read ("stale-1"…, insensitive, its reason as tooltip); the next
// meetings ("meeting-1"… at most five, "HH:MM «title»") or the insensitive
// "Nessuna riunione per oggi"; a separator; "pause" or "resume"; a
// separator; "settings", "demo", "quit". A meeting of a series opens a
// submenu: "Entra" ("join-N", insensitive without a link the opener may
// open) and "Non ricordare più «title»" ("silence-N"); one without a series
// is a single entry that joins, insensitive without such a link. A link
// counts when the opener's URL check lets it through.
std::vector<TrayMenuItem> tray_menu_items(const DayAgenda& agenda);

}  // namespace bf
