// The commands that need the running host: the overlay commands, feed
// download and parsing, page events, and the caller's own window.
#pragma once

#include <memory>

#include "app/shell.h"
#include "bridge/command_router.h"
#include "overlay/overlay_state.h"

namespace bf {

void register_host_commands(CommandRouter& router, Shell& shell,
                            const std::shared_ptr<OverlayState>& state, OverlayWindowOps& overlay);

}  // namespace bf
