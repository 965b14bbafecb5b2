/*
 * Both functions store the new flag or rectangles first and then, only if the overlay exists,
 * carry the change to the window through OverlayWindowOps.
 */
#include "overlay/overlay_state.h"

namespace bf {

void set_click_rects(OverlayState& state, OverlayWindowOps& window,
                     const std::vector<ClickRect>& rects) {
  {
    std::lock_guard lock(state.click_rects_lock);
    state.click_rects = rects;
  }
  // Works from the caller's list, so the lock is already released while window code runs.
  if (state.flight_active.load() && window.overlay_exists()) window.set_clickable(rects);
}

std::vector<ScreenRect> set_flight_active(OverlayState& state, OverlayWindowOps& window,
                                          bool active, bool all_screens) {
  state.flight_active.store(active);
  if (active) {
    std::vector<ScreenRect> screens;
    if (window.overlay_exists()) {
      if (all_screens) {
        screens = window.fit_to_all_monitors();
      } else {
        window.fit_to_primary_monitor();
      }
      state.spans_all_monitors = all_screens;
      // Comes after the fit, so a window mapped only in flights appears already in its place.
      window.show_for_flight();
    }
    return screens;
  }
  {
    std::lock_guard lock(state.click_rects_lock);
    state.click_rects.clear();
  }
  if (window.overlay_exists()) {
    window.set_clickable({});
    window.hide_between_flights();
    // Hidden first where it is shown only in flights: moved while unmapped.
    if (state.spans_all_monitors) window.fit_to_primary_monitor();
    state.spans_all_monitors = false;
    // Must come last: a fit to the primary monitor makes the view whole again and would undo this
    // cut.
    window.rest_view();
  }
  return {};
}

}  // namespace bf
