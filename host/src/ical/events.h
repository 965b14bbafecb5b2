// Extraction of the meetings of an iCalendar feed in a time window.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace bf {

// The VEVENTs that could not be used, and why the first of them was lost.
struct LostEvents {
  int count = 0;
  std::size_t first_line = 0;  // from 1, in the text as given
  std::string first_reason;
};

struct ParseOutcome {
  bool ok = false;
  nlohmann::json events = nlohmann::json::array();  // event records (ok)
  LostEvents lost;                                  // (ok)
  std::string error;                                // the rejection text (!ok)
};

// Event records {id, title, start, link} with start in ms since the epoch,
// both window ends included, sorted by start. An unreadable VEVENT (a faulty
// line or rule in it, an unreadable DTSTART or UNTIL, a forbidden BY-part
// combination, too many occurrences in a row excluded, too much expansion
// work) is lost alone and counted in `lost`; a text cut short loses every
// event. The call fails only for a text with no content line at all.
ParseOutcome parse_events(std::string_view text, double from_ms, double to_ms);

// "{n} eventi illeggibili ignorati (riga {line}: {reason})".
std::string describe_lost(const LostEvents& lost);

}  // namespace bf
