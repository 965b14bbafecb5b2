// The commands that need the running host: the overlay commands, feed
// download and parsing, page events, and the caller's own window.
#pragma once

#include <memory>

#include "app/shell.h"
#include "bridge/command_router.h"
#include "net/download_pool.h"
#include "overlay/overlay_state.h"
#include "threads/worker_pool.h"

namespace bf {

// `downloads` runs fetch_ical, `parsing` parse_events; both must outlive
// the router's use of the commands.
void register_host_commands(CommandRouter& router, Shell& shell,
                            std::shared_ptr<OverlayState> state, OverlayWindowOps& overlay,
                            DownloadPool& downloads, WorkerPool& parsing);

}  // namespace bf
