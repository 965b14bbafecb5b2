// Whose calendar a feed is: the address whose declined invitations are left
// out of its meetings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bf::ical {

// The owner's e-mail address, in lower case: the calendar id of a Google
// Calendar address (the path segment after "/calendar/ical/",
// percent-decoded) when it is an e-mail address; else the calendar's
// X-WR-CALNAME (`calendar_name`, unescaped) when it is one; else
// `owner_setting` when it is one; else none.
std::optional<std::string> calendar_owner(std::string_view feed_url, std::string_view calendar_name,
                                          std::string_view owner_setting);

// Whether the ATTENDEE value `address` ("mailto:..." in any case) is `owner`,
// compared without regard to case.
bool is_owner_address(std::string_view address, std::string_view owner);

}  // namespace bf::ical
