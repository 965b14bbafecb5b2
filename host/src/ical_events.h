// Extraction of the meetings of an iCalendar feed in a time window.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace bf {

struct ParseOutcome {
  bool ok = false;
  nlohmann::json events = nlohmann::json::array();  // event records (ok)
  std::string error;                                // the rejection text (!ok)
};

// Event records {id, title, start, link} with start in ms since the epoch,
// both window ends included, sorted by start.
ParseOutcome parse_events(std::string_view text, double from_ms, double to_ms);

}  // namespace bf
