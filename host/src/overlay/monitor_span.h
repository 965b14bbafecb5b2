// The area an overlay over every monitor covers: the bounding box of the
// monitors, which may begin at negative coordinates (a monitor left of or
// above the primary one), and each monitor's place inside it.
#pragma once

#include <vector>

#include "overlay/overlay_state.h"

namespace bf {

// A monitor as GDK gives it: its full area in application pixels of the
// whole screen.
struct MonitorArea {
  int x = 0, y = 0, w = 0, h = 0;
  bool primary = false;
};

struct MonitorSpan {
  MonitorArea bounds;               // in screen coordinates; primary unused
  std::vector<ScreenRect> screens;  // relative to the bounds' top-left corner
};

// The span of `monitors`, in their order; monitors without area are left out.
// Empty bounds and no screens when none is left.
MonitorSpan span_monitors(const std::vector<MonitorArea>& monitors);

}  // namespace bf
