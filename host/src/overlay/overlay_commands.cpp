/*
 * Adds router commands that turn JSON arguments into calls on the overlay. Each handler reads and
 * checks its arguments before it touches the state or the window, so a call refused here changes
 * nothing, and it replies last. Click rectangles and the flight flag are handed on with the shared
 * state; the view band goes straight to the window.
 */
#include "overlay/overlay_commands.h"

#include <utility>

namespace bf {

void register_overlay_commands(CommandRouter& router, std::shared_ptr<OverlayState> state,
                               OverlayWindowOps& window) {
  // The window is captured by reference and must outlive the handlers, while the state is kept
  // alive by them.
  router.add("set_click_rects", [state, &window](const CallContext&, const CommandArgs& args,
                                                 const Responder& reply) {
    const auto rects =
        args.refusing_duplicates().records("rects", "ClickRect", [](const RecordFields& rect) {
          return ClickRect{rect.number("x"), rect.number("y"), rect.number("w"), rect.number("h")};
        });
    set_click_rects(*state, window, rects);
    reply.resolve(nullptr);
  });

  router.add("set_view_band",
             [&window](const CallContext&, const CommandArgs& args, const Responder& reply) {
               const CommandArgs fields = args.refusing_duplicates();
               const double top = fields.number("top");
               const double height = fields.number("height");
               // JSON numbers are finite: only the sign needs checking.
               if (top < 0)
                 throw ArgsError("set_view_band", "top", "expected a number not below 0");
               if (height <= 0)
                 throw ArgsError("set_view_band", "height", "expected a number above 0");
               // Without an overlay window the band is dropped and the call still succeeds.
               if (window.overlay_exists()) window.set_view_band(top, height);
               reply.resolve(nullptr);
             });

  // The pointer is moved in the last registration, because it is empty afterwards and the first
  // handler needs its own copy.
  router.add("set_flight_active", [state = std::move(state), &window](const CallContext&,
                                                                      const CommandArgs& args,
                                                                      const Responder& reply) {
    const CommandArgs fields = args.refusing_duplicates();
    const bool active = fields.boolean("active");
    const nlohmann::json all_screens = fields.value_or("allScreens", false);
    if (!all_screens.is_boolean())
      throw ArgsError("set_flight_active", "allScreens", "expected a boolean");
    const auto screens = set_flight_active(*state, window, active, all_screens.get<bool>());
    // Ending a flight, or starting one without allScreens, replies null whatever screens came
    // back.
    if (!all_screens.get<bool>() || !active) {
      reply.resolve(nullptr);
      return;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const ScreenRect& s : screens) {
      list.push_back({{"x", s.x}, {"y", s.y}, {"w", s.w}, {"h", s.h}, {"primary", s.primary}});
    }
    reply.resolve({{"screens", std::move(list)}});
  });
}

}  // namespace bf
