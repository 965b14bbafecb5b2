#include "overlay/overlay_state.h"

namespace bf {

void set_click_rects(OverlayState& state, OverlayWindowOps& window,
                     const std::vector<ClickRect>& rects) {
  {
    std::lock_guard lock(state.click_rects_lock);
    state.click_rects = rects;
  }
  if (state.flight_active.load() && window.overlay_exists()) window.set_clickable(rects);
}

void set_flight_active(OverlayState& state, OverlayWindowOps& window, bool active) {
  state.flight_active.store(active);
  if (active) {
    if (window.overlay_exists()) {
      window.fit_to_primary_monitor();
      window.show_for_flight();
    }
    return;
  }
  {
    std::lock_guard lock(state.click_rects_lock);
    state.click_rects.clear();
  }
  if (window.overlay_exists()) {
    window.set_clickable({});
    window.hide_between_flights();
  }
}

}  // namespace bf
