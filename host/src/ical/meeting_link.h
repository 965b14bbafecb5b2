// Finding a Meet, Zoom, Teams or Webex address in an event's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bf {

std::optional<std::string> find_meeting_link(std::string_view text);

}  // namespace bf
