/*
 * Ties the session bus services to the overlay page and to the alarm commands. A change of the
 * lock or of "Do Not Disturb" is logged, then sent as the whole state, the same object that
 * "desktop_state" returns on request. Shortcuts bypass the page and run alarm commands directly.
 */
#include "app/desktop_services.h"

#include <cstdio>
#include <string>

#include "platform/meeting_notification.h"

namespace bf {

// The callbacks hold `this` and `commands` by reference, so both must outlive the services created
// here.
DesktopServices::DesktopServices(GApplication* app, Shell& shell, AlarmCommands& commands)
    : app_(app), shell_(shell) {
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  lock_ = std::make_unique<SessionLock>(bus, [this](bool locked) {
    // One line per change: what a user (or a test) can follow in the log.
    std::printf("session %s\n", locked ? "locked" : "unlocked");
    // Flushed at once, because stdout is buffered in blocks when it goes to a pipe or a file and
    // the line would show up late.
    std::fflush(stdout);
    tell();
  });
  do_not_disturb_ = std::make_unique<DoNotDisturb>(bus, [this](bool on) {
    std::printf("do not disturb %s\n", on ? "on" : "off");
    std::fflush(stdout);
    tell();
  });
  shortcuts_ =
      std::make_unique<GlobalShortcuts>(bus, g_application_get_application_id(app),
                                        [&commands](const std::string& id) { commands.run(id); });
  add_meeting_notification_action(app);
}

nlohmann::json DesktopServices::state() const {
  // A service not yet created reads as false, which covers a callback that runs while the
  // constructor is still at work.
  return {{"locked", lock_ && lock_->locked()},
          {"doNotDisturb", do_not_disturb_ && do_not_disturb_->on()}};
}

void DesktopServices::tell() const { shell_.emit_to("overlay", "desktop-state", state()); }

void DesktopServices::register_commands(CommandRouter& router) {
  router.add("desktop_state", [this](const CallContext&, const CommandArgs&,
                                     const Responder& reply) { reply.resolve(state()); });
  router.add("notify_meeting_started",
             [this](const CallContext&, const CommandArgs& args, const Responder& reply) {
               // Only the link is optional: null, absent or not a string, it becomes an empty
               // string.
               const nlohmann::json link = args.value_or("link", nullptr);
               send_meeting_started(
                   app_, {.id = args.string("id"),
                          .title = args.string("title"),
                          .time = args.string("time"),
                          .link = link.is_string() ? link.get<std::string>() : std::string()});
               reply.resolve(nullptr);
             });
}

}  // namespace bf
