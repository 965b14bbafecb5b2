// The band of the overlay window that its web view keeps during a crossing:
// the view is cut to the rows the flight draws in, and the rest of the
// window stays clear.
#pragma once

namespace bf {

// The view's margins inside a window `window_height` pixels high.
struct ViewMargins {
  int top = 0, bottom = 0;
  bool operator==(const ViewMargins&) const = default;
};

// Margins that leave the band from `top` to `top + height` (CSS pixels,
// top not below 0, height above 0) to the view: rounded outwards to
// whole pixels, cut to the window, and never leaving the view less than one
// row.
ViewMargins view_band_margins(double top, double height, int window_height);

}  // namespace bf
