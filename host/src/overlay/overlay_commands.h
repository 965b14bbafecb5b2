// The overlay page's two commands: "set_click_rects" with `rects`, an array
// of {x, y, w, h} records, and "set_flight_active" with `active`, a boolean,
// and `allScreens`, an optional boolean.
// Their arguments are decoded here; overlay_state applies them.
#pragma once

#include <memory>

#include "bridge/command_router.h"
#include "overlay/overlay_state.h"

namespace bf {

// Both resolve with null, except "set_flight_active" with `active` and
// `allScreens` true, which resolves with {screens: [{x, y, w, h, primary}]},
// each monitor's rectangle in the overlay window. An argument that cannot be decoded rejects the
// call with the argument error and changes nothing; a member named twice anywhere in the arguments
// is refused too.
void register_overlay_commands(CommandRouter& router, std::shared_ptr<OverlayState> state,
                               OverlayWindowOps& window);

}  // namespace bf
