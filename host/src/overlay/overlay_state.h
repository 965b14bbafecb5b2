// The state that the overlay page's commands write and the hit-test thread
// reads: whether a flight is on screen and where its clickable elements are.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace bf {

// One clickable rectangle in CSS pixels of the overlay page. Stored as sent:
// zero, negative and non-finite values are kept.
struct ClickRect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ClickRect&) const = default;
};

// One monitor's rectangle in the overlay window's coordinates, in the page's
// CSS pixels (GDK's application pixels).
struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool primary = false;
  bool operator==(const ScreenRect&) const = default;
};

struct OverlayState {
  std::mutex click_rects_lock;
  std::vector<ClickRect> click_rects;  // guarded by click_rects_lock
  std::atomic<bool> flight_active{false};
  // The overlay was last fitted over every monitor (UI thread only).
  bool spans_all_monitors = false;
};

// Window operations of the two overlay commands. The GTK implementation
// lives with the window; tests record the calls.
class OverlayWindowOps {
 public:
  virtual ~OverlayWindowOps() = default;
  virtual bool overlay_exists() = 0;
  // Moves and resizes the overlay over the primary monitor; does nothing
  // when no primary monitor is reported.
  virtual void fit_to_primary_monitor() = 0;
  // Moves and resizes the overlay over the bounding box of every monitor
  // and gives each monitor's rectangle in it; where a window cannot span
  // monitors (a layer surface belongs to one output) it stays on the
  // primary monitor and gives that one alone. Empty when no monitor is
  // reported.
  virtual std::vector<ScreenRect> fit_to_all_monitors() = 0;
  // The overlay takes clicks on these rectangles only (an empty list: on
  // none of them, click-through).
  virtual void set_clickable(const std::vector<ClickRect>& rects) = 0;
  // Where the window system cannot be trusted with an idle overlay, it is
  // shown only while a flight is on; elsewhere both do nothing.
  virtual void show_for_flight() = 0;
  virtual void hide_between_flights() = 0;
  // The page draws only between `top` and `top + height` (CSS pixels of the
  // window): its view is cut to that band, and the rest of the window stays
  // clear and costs nothing to draw. Fitting the window to the monitor gives
  // the view the whole window again.
  virtual void set_view_band(double top, double height) = 0;
  // Between flights the view is cut to the window's top row: the page draws
  // nothing then, and WebKit would otherwise keep a copy of the whole view's
  // last frame in this process (6 MB for 1600x900). Fitting the window to
  // the monitor gives the view the whole window again.
  virtual void rest_view() = 0;
};

// What the two overlay commands do with their decoded arguments. During a
// flight the rectangles become the overlay's clickable area at once;
// outside a flight they are only stored, so an idle overlay never takes a
// click. The flag is stored before any window change, and ending a flight
// empties the list before the overlay goes click-through. A flight on
// `all_screens` fits the overlay over every monitor and gives their
// rectangles (otherwise none); the flight's end puts it back over the
// primary monitor, so that between flights it is as it always was.
void set_click_rects(OverlayState& state, OverlayWindowOps& window,
                     const std::vector<ClickRect>& rects);
std::vector<ScreenRect> set_flight_active(OverlayState& state, OverlayWindowOps& window,
                                          bool active, bool all_screens = false);

}  // namespace bf
