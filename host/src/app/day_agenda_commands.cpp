#include "app/day_agenda_commands.h"

#include <memory>

#include "platform/tray.h"
#include "platform/tray_menu.h"

namespace bf {

namespace {

// The agenda as the settings window takes it: it shows the list and the
// pause itself only where no tray shows them.
nlohmann::json for_settings_window(const DayAgenda& agenda) {
  nlohmann::json value = day_agenda_to_json(agenda);
  value["trayShown"] = tray_shown();
  return value;
}

}  // namespace

void register_day_agenda_commands(CommandRouter& router, Shell& shell) {
  auto latest = std::make_shared<DayAgenda>();
  router.add("set_day_agenda",
             [&shell, latest](const CallContext&, const CommandArgs& args, const Responder& reply) {
               // The arguments are the agenda itself.
               const nlohmann::json value = {{"meetings", args.value("meetings")},
                                             {"pausedUntil", args.value_or("pausedUntil", nullptr)},
                                             {"stale", args.value_or("stale", nullptr)}};
               *latest = day_agenda_from_json(value);
               update_tray_menu(*latest);
               shell.emit_to("main", "day-agenda-changed", for_settings_window(*latest));
               reply.resolve(nullptr);
             });
  router.add("get_day_agenda",
             [latest](const CallContext&, const CommandArgs&, const Responder& reply) {
               reply.resolve(for_settings_window(*latest));
             });
}

}  // namespace bf
