// The overlay's clickable area: which pixels of the window take clicks, from
// the rectangles that the overlay page reports during a flight. It becomes
// the window's input shape, so clicks anywhere else pass through to the
// desktop without the host ever polling the pointer.
#pragma once

#include <vector>

#include "overlay/overlay_state.h"

namespace bf {

// A rectangle of whole pixels in window coordinates (the page's CSS pixels,
// which GDK scales to the screen's pixels on a scaled display).
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};

// Every rectangle with a finite, positive size, rounded outwards so that all
// four of its edges take clicks (a pointer exactly on x + w is inside), in
// the coordinates of a window of the given size that begins `top` rows
// below the page's origin (a window cut to a band of the screen), and
// clipped to it; rectangles wholly outside it are left out.
std::vector<PixelRect> clickable_area(const std::vector<ClickRect>& rects, int width, int height,
                                      int top = 0);

}  // namespace bf
