// What the tray menu holds, as plain data: the day's next meetings, the
// pause, and the three fixed entries. The indicator (tray.cpp) draws it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace bf {

// One meeting of the rest of today: its start as "HH:MM", its title, and its
// link (empty without one).
struct DayMeeting {
  std::string time;
  std::string title;
  std::string link;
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

// Reads {"meetings": [{"time", "title", "link"}], "pausedUntil", "stale":
// [{"id", "line", "reason"}]}, where a link and the pause may be null and
// "stale" absent. Throws std::invalid_argument naming what is wrong.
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
};

// The menu, top to bottom: a warning line for each calendar that could not
// be read ("stale-1"…, insensitive, its reason as tooltip); the next meetings ("meeting-1"… at most
// five, "HH:MM «title»", insensitive without a link the opener may open) or the insensitive
// "Nessuna riunione per oggi"; a separator; "pause" or "resume"; a separator; "settings", "demo",
// "quit". A link counts when the opener's URL check lets it through.
std::vector<TrayMenuItem> tray_menu_items(const DayAgenda& agenda);

}  // namespace bf
