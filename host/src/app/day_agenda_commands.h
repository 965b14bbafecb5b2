// The day at a glance, which the overlay page works out and the host keeps
// for the tray menu and the settings window.
#pragma once

#include "app/shell.h"
#include "bridge/command_router.h"

namespace bf {

// "set_day_agenda" (the overlay page, at each change): redraws the tray menu
// and sends "day-agenda-changed" to the settings window. "get_day_agenda":
// the last agenda given, no meeting and no pause before the first.
void register_day_agenda_commands(CommandRouter& router, Shell& shell);

}  // namespace bf
