#include "app/day_agenda_commands.h"

#include <memory>

#include "platform/tray.h"
#include "platform/tray_menu.h"

namespace bf {

void register_day_agenda_commands(CommandRouter& router, Shell& shell) {
  auto latest = std::make_shared<DayAgenda>();
  router.add("set_day_agenda", [&shell, latest](const CallContext&, const CommandArgs& args,
                                                const Responder& reply) {
    // The arguments are the agenda itself.
    const nlohmann::json value = {{"meetings", args.value("meetings")},
                                  {"pausedUntil", args.value_or("pausedUntil", nullptr)}};
    *latest = day_agenda_from_json(value);
    update_tray_menu(*latest);
    shell.emit_to("main", "day-agenda-changed", day_agenda_to_json(*latest));
    reply.resolve(nullptr);
  });
  router.add("get_day_agenda",
             [latest](const CallContext&, const CommandArgs&, const Responder& reply) {
               reply.resolve(day_agenda_to_json(*latest));
             });
}

}  // namespace bf
