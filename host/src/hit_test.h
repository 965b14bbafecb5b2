// Click-through hit testing: while a flight is on screen, a background thread
// compares the pointer with the page's clickable rectangles and makes the
// overlay clickable only while the pointer is over one of them.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "overlay_state.h"

namespace bf {

// Whether a cursor (physical pixels of the whole screen) lies in one of the
// rectangles (CSS pixels of the page), given the window's scale and outer
// position (physical pixels). All four edges belong to a rectangle; a NaN
// never hits; the scan stops at the first hit.
bool pointer_hits(const std::vector<ClickRect>& rects, double cursor_x, double cursor_y,
                  double scale, double window_x, double window_y);

// What one tick asks of the window system, answered on the UI thread.
struct PointerQuery {
  bool overlay_exists = false;
  std::optional<std::pair<double, double>> cursor;  // physical pixels
  double scale = 1.0;
  std::pair<double, double> window_origin{0, 0};  // physical pixels
};

class HitTestWindow {
 public:
  virtual ~HitTestWindow() = default;
  virtual PointerQuery query() = 0;  // blocks until the UI thread answers
  virtual void request_click_through(bool through) = 0;  // posted, not awaited
};

// One tick after the sleep; `pointer_inside` is the thread's own memory.
void hit_test_tick(OverlayState& state, HitTestWindow& window, bool& pointer_inside);

// Starts the detached thread (50 ms of sleep before each tick).
void spawn_hit_test_loop(std::shared_ptr<OverlayState> state, std::shared_ptr<HitTestWindow> window);

}  // namespace bf
