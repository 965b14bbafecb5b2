#include "overlay/input_shape.h"

#include <algorithm>
#include <cmath>

namespace bf {

std::vector<PixelRect> clickable_area(const std::vector<ClickRect>& rects, int width, int height,
                                      int top) {
  std::vector<PixelRect> area;
  for (const ClickRect& r : rects) {
    // Written so that a NaN anywhere leaves the rectangle out.
    if (!(r.w > 0 && r.h > 0 && std::isfinite(r.x + r.w) && std::isfinite(r.y + r.h))) continue;
    // The pixel column that holds x + w belongs to the rectangle.
    const double left = std::max(std::floor(r.x), 0.0);
    const double first = std::max(std::floor(r.y) - top, 0.0);
    const double right = std::min(std::floor(r.x + r.w) + 1, static_cast<double>(width));
    const double end = std::min(std::floor(r.y + r.h) + 1 - top, static_cast<double>(height));
    if (left >= right || first >= end) continue;
    area.push_back({static_cast<int>(left), static_cast<int>(first), static_cast<int>(right - left),
                    static_cast<int>(end - first)});
  }
  return area;
}

}  // namespace bf
