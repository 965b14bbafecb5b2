// Extraction of the meetings of an iCalendar feed in a time window.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace bf {

// The VEVENTs that could not be used, and why the first of them was lost.
struct LostEvents {
  int count = 0;
  std::size_t first_line = 0;  // from 1, in the text as given
  std::string first_reason;
};

// The meetings of the window that were read but are not returned.
struct LeftOutEvents {
  int cancelled = 0;   // STATUS:CANCELLED, as a series or as one instance
  int declined = 0;    // the calendar's owner answered PARTSTAT=DECLINED
  int over_limit = 0;  // later than the first kMaxMeetings of the window
};

struct ParseOutcome {
  bool ok = false;
  nlohmann::json events = nlohmann::json::array();  // event records (ok)
  LostEvents lost;                                  // (ok)
  LeftOutEvents left_out;                           // (ok)
  std::string error;                                // the rejection text (!ok)
};

// What tells whose calendar it is (see calendar_owner.h): the feed's address
// and the owner's address the user gave, either of them possibly empty.
struct FeedSource {
  std::string_view url;
  std::string_view owner_email;
};

// At most this many meetings come back from one call, the earliest of the
// window; the rest are counted in `left_out.over_limit`.
inline constexpr std::size_t kMaxMeetings = 10000;

// Event records {id, title, start, link, uid, allDay} with start in ms since
// the epoch, uid the series' UID (null without one) and allDay whether the
// event starts on a date rather than at a time (its start is then local
// midnight; it is listed, but nothing reminds of it),
// both window ends included, sorted by start. An unreadable VEVENT (a faulty
// line or rule in it, an unreadable DTSTART or UNTIL, a forbidden BY-part
// combination, too many occurrences in a row excluded, too much expansion
// work) is lost alone and counted in `lost`; a text cut short loses every
// event. The call fails only for a text with no content line at all.
//
// An instance given with RECURRENCE-ID replaces the occurrence of its series
// that starts at that instant (or on that date, for a date); its own start,
// title and link win, the series' stand in for those it lacks. Cancelled
// events and instances, and those the calendar's owner declined, are left
// out and counted in `left_out`, as are the meetings past kMaxMeetings.
ParseOutcome parse_events(std::string_view text, double from_ms, double to_ms,
                          const FeedSource& source = {});

// "{n} eventi illeggibili ignorati (riga {line}: {reason})".
std::string describe_lost(const LostEvents& lost);

// The lines that tell what was left out, none when nothing was:
// "{n} annullati o rifiutati esclusi" and "{n} eventi oltre il limite ignorati".
std::vector<std::string> describe_left_out(const LeftOutEvents& left_out);

}  // namespace bf
