// Finding the link of a video meeting in an event's text: a Meet, Zoom, Teams
// or Webex address first, else one of a table of other services.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bf {

// What follows a service's fixed prefix: one path segment (letters, digits,
// "-", "_", ".", "~", "%"), digits, or anything a link may hold (no white
// space, quotes or angle brackets).
enum class LinkRun : std::uint8_t { Segment, Digits, Rest };

struct MeetingService {
  std::string_view name;
  std::string_view prefix;  // after "https://": exact host and path, lower case
  LinkRun run;
  bool keeps_rest;  // whether what may follow the run belongs to the link
};

// The services tried after the four, in the order they are tried at one place.
std::span<const MeetingService> other_meeting_services();

// The four patterns in their order, each one's leftmost match first; when
// none matches, the leftmost link of the other services. Links behind
// mail-security and redirect wrappers are looked for where they point
// (link_wrappers.h); a wrapper that cannot be read gives none.
std::optional<std::string> find_meeting_link(std::string_view text);

// Whether `url` is, as a whole, a link find_meeting_link would return: the
// addresses the overlay may open as meeting links.
bool is_meeting_link(std::string_view url);

}  // namespace bf
