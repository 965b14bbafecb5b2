/*
 * Makes two passes over the monitors that have area: the first grows a bounding box, the second
 * shifts each monitor by the box's top-left corner.
 */
#include "overlay/monitor_span.h"

#include <algorithm>

namespace bf {

MonitorSpan span_monitors(const std::vector<MonitorArea>& monitors) {
  std::vector<MonitorArea> shown;
  std::copy_if(monitors.begin(), monitors.end(), std::back_inserter(shown),
               [](const MonitorArea& m) { return m.w > 0 && m.h > 0; });
  if (shown.empty()) return {};
  int left = shown.front().x;
  int top = shown.front().y;
  int right = left + shown.front().w;
  int bottom = top + shown.front().h;
  for (const MonitorArea& m : shown) {
    left = std::min(left, m.x);
    top = std::min(top, m.y);
    right = std::max(right, m.x + m.w);
    bottom = std::max(bottom, m.y + m.h);
  }
  MonitorSpan span{{left, top, right - left, bottom - top}, {}};
  for (const MonitorArea& m : shown) {
    // Monitors at x = -1920 and x = 0 give left = -1920, so they land at 0 and 1920.
    span.screens.push_back({m.x - left, m.y - top, m.w, m.h, m.primary});
  }
  return span;
}

}  // namespace bf
