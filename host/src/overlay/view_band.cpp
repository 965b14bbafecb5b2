#include "overlay/view_band.h"

#include <algorithm>
#include <cmath>

namespace bf {

ViewMargins view_band_margins(double top, double height, int window_height) {
  if (window_height <= 1) return {};
  const double rows = window_height;
  // Clamped as doubles first: a huge band must not overflow an int.
  const int first = static_cast<int>(std::clamp(std::floor(top), 0.0, rows - 1));
  const int end = static_cast<int>(std::clamp(std::ceil(top + height), first + 1.0, rows));
  return {first, window_height - end};
}

}  // namespace bf
