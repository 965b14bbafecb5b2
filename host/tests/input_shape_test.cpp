/*
 * Checks how clickable_area turns fractional click rectangles into whole-pixel rectangles for a
 * window 1280 wide and 800 high. Each table row holds the input, the expected list and the row
 * where the window begins, and one parameterised test compares result and expectation, order
 * included.
 */
#include "overlay/input_shape.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace bf {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct AreaCase {
  const char* what;
  // May hold fractions, negative positions, NaN or infinities; the function has to cope with them
  // itself.
  std::vector<ClickRect> rects;
  std::vector<PixelRect> area;
  int top = 0;  // the window begins this many rows down (800 high all the same)
};

class ClickableArea : public testing::TestWithParam<AreaCase> {};

TEST_P(ClickableArea, IsTheRoundedOutRectanglesInTheWindow) {
  const AreaCase& c = GetParam();
  EXPECT_EQ(clickable_area(c.rects, 1280, 800, c.top), c.area) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClickableArea,
    testing::Values(
        AreaCase{"no rectangles: nothing", {}, {}},
        // x + w = 150 lies on the edge: column 150 takes clicks too.
        AreaCase{"whole pixels keep their right and bottom edges",
                 {{100, 50, 50, 20}},
                 {{100, 50, 51, 21}}},
        AreaCase{"fractions round outwards", {{100.5, 50.25, 49.2, 19.5}}, {{100, 50, 50, 20}}},
        AreaCase{"every rectangle in order",
                 {{10, 10, 5, 5}, {200, 300, 40, 30}},
                 {{10, 10, 6, 6}, {200, 300, 41, 31}}},
        AreaCase{"clipped to the window",
                 {{-20, 780, 60, 40}, {1270, -5, 30, 10}},
                 {{0, 780, 41, 20}, {1270, 0, 10, 6}}},
        AreaCase{"wholly outside: left out", {{1300, 10, 50, 50}, {10, -90, 50, 50}}, {}},
        AreaCase{"negative or zero size: left out", {{100, 50, -50, 20}, {100, 50, 0, 20}}, {}},
        AreaCase{"NaN or infinite: left out",
                 {{kNaN, 0, 10, 10}, {0, 0, kNaN, 10}, {0, 0, kInf, 10}, {-kInf, 0, kInf, 10}},
                 {}},
        AreaCase{"a window cut to a band: moved up by its top, clipped to its rows",
                 {{100, 350, 50, 20}, {10, 290, 20, 20}, {10, 100, 20, 20}},
                 {{100, 50, 51, 21}, {10, 0, 21, 11}},
                 300}));

}  // namespace
}  // namespace bf
