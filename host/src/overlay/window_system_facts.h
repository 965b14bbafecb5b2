// Gathers what the overlay's plan depends on from the running window system:
// GDK's backend, the compositor's protocols, the desktop's name and version,
// and XWayland's version.
#pragma once

#include <gdk/gdk.h>

#include "overlay/overlay_plan.h"

namespace bf {

WindowSystemFacts window_system_facts(GdkDisplay* display);

}  // namespace bf
