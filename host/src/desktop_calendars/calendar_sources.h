// The calendars of the desktop's calendar service (Evolution Data Server):
// the enabled calendar sources of its registry, as the settings show them.
#pragma once

#include <libedataserver/libedataserver.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace bf {

struct DesktopCalendar {
  std::string uid;
  std::string name;     // the source's display name, "Lavoro"
  std::string account;  // whose it is: "mario@example.com", "Su questo computer"…
  std::string color;    // "#62a0ea", or empty when the source has none
  // The account's own address, whose declined invitations are left out: for
  // a calendar of no account, the default mail identity's; maybe empty.
  std::string owner_email;
};

// Every calendar source that is enabled, with all its ancestors, sorted by
// account then name.
std::vector<DesktopCalendar> list_desktop_calendars(ESourceRegistry* registry);

// {uid, name, account, color}: what a page may see (no owner address).
nlohmann::json desktop_calendar_to_json(const DesktopCalendar& calendar);

}  // namespace bf
