// A desktop calendar's meetings as iCalendar text, so that they go through
// the same reader and extraction as a feed's.
#pragma once

#include <libecal/libecal.h>

#include <string>

namespace bf {

// The query of the components with an occurrence between the two instants
// (ms since the epoch), in the calendar service's expression language.
std::string occurrence_query(double from_ms, double to_ms);

struct CalendarText {
  bool ok = false;
  std::string text;   // a VCALENDAR (ok)
  std::string error;  // why not (!ok)
};

// The VEVENTs of `client` with an occurrence between `from_ms` and `to_ms`,
// each recurring one with all its instances (moved or cancelled ones may
// lie outside the window yet change what is inside), and the VTIMEZONE of
// every zone they name, in one VCALENDAR. Blocking: it asks the calendar
// service over D-Bus, so it runs off the UI thread; `cancellable` ends it.
CalendarText read_calendar_text(ECalClient* client, double from_ms, double to_ms,
                                GCancellable* cancellable);

}  // namespace bf
