// The page commands and events of the desktop's calendars.
#pragma once

#include "app/shell.h"
#include "bridge/command_router.h"
#include "desktop_calendars/desktop_calendars.h"

namespace bf {

// The list as the pages take it: {status: "starting" | "ready" | "absent",
// reason (absent), calendars: [{uid, name, account, color}]}.
nlohmann::json desktop_list_to_json(const DesktopCalendars& desktop);

// "list_desktop_calendars" (starts the registry if need be, or looks again
// for one found absent) → the list; "read_desktop_calendar" {uid, from, to}
// → {available: false} for a calendar not in the registry (or without a
// registry), else {available: true, text, ownerEmail}, or the rejection text;
// "keep_desktop_calendars" {uids} (the overlay page) closes the others' connections.
void register_desktop_calendar_commands(CommandRouter& router, DesktopCalendars& desktop);

// "desktop-calendars-changed" with the list, to both windows, when the list
// or the service's status changes; "desktop-calendar-changed" {uid} to the
// overlay when a calendar that it reads has changed.
void tell_desktop_list(const Shell& shell, const DesktopCalendars& desktop);
void tell_desktop_calendar_changed(const Shell& shell, const std::string& uid);

}  // namespace bf
