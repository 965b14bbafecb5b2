// The desktop's services that decide what may fly and what is left behind:
// the session's lock and "Do Not Disturb", told to the overlay page
// ("desktop_state", and the page event "desktop-state" at each change); the
// notification of a meeting that began unanswered ("notify_meeting_started");
// and the global shortcuts, which give the alarm commands.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "app/alarm_commands.h"
#include "app/shell.h"
#include "bridge/command_router.h"
#include "platform/do_not_disturb.h"
#include "platform/global_shortcuts.h"
#include "platform/session_lock.h"

namespace bf {

class DesktopServices {
 public:
  // `app` is registered on the session bus.
  DesktopServices(GApplication* app, Shell& shell, AlarmCommands& commands);
  DesktopServices(const DesktopServices&) = delete;
  DesktopServices& operator=(const DesktopServices&) = delete;

  void register_commands(CommandRouter& router);

 private:
  // {locked, doNotDisturb}
  nlohmann::json state() const;
  void tell() const;

  GApplication* app_;
  Shell& shell_;
  std::unique_ptr<SessionLock> lock_;
  std::unique_ptr<DoNotDisturb> do_not_disturb_;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
};

}  // namespace bf
