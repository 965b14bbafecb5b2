/*
 * Switches the overlay between clickable and click-through as the pointer enters or leaves the
 * page's rectangles. A detached endless thread owns the remembered pointer state and shares the
 * overlay state and the window through shared pointers.
 */
#include "hit_test.h"

#include <chrono>
#include <thread>

namespace bf {

bool pointer_hits(const std::vector<ClickRect>& rects, double cursor_x, double cursor_y,
                  double scale, double window_x, double window_y) {
  // Screen pixels become page pixels: cursor 500, window 100 and scale 2 give 200.
  const double px = (cursor_x - window_x) / scale;
  const double py = (cursor_y - window_y) / scale;
  for (const ClickRect& r : rects) {
    // Written so that any NaN makes a comparison, and so the hit, false.
    if (r.x <= px && px <= r.x + r.w && r.y <= py && py <= r.y + r.h) return true;
  }
  return false;
}

void hit_test_tick(OverlayState& state, HitTestWindow& window, bool& pointer_inside) {
  if (!state.flight_active.load()) {
    pointer_inside = false;
    return;
  }
  const PointerQuery q = window.query();
  if (!q.overlay_exists || !q.cursor) return;
  bool inside;
  {
    // Taken after the query, which blocks on the UI thread, so the lock is not held during that
    // wait.
    std::lock_guard lock(state.click_rects_lock);
    inside = pointer_hits(state.click_rects, q.cursor->first, q.cursor->second, q.scale,
                          q.window_origin.first, q.window_origin.second);
  }
  // Only a change is posted, not every tick.
  if (inside != pointer_inside) {
    window.request_click_through(!inside);
    pointer_inside = inside;
  }
}

void spawn_hit_test_loop(std::shared_ptr<OverlayState> state,
                         std::shared_ptr<HitTestWindow> window) {
  std::thread([state, window] {
    bool pointer_inside = false;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      hit_test_tick(*state, *window, pointer_inside);
    }
  }).detach();
}

}  // namespace bf
