#include "overlay/input_shape.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace bf {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr PixelRect kCorner{0, 0, 1, 1};

struct AreaCase {
  const char* what;
  std::vector<ClickRect> rects;
  std::vector<PixelRect> area;
};

class ClickableArea : public testing::TestWithParam<AreaCase> {};

TEST_P(ClickableArea, IsTheCornerAndTheRoundedOutRectangles) {
  const AreaCase& c = GetParam();
  EXPECT_EQ(clickable_area(c.rects, 1280, 800), c.area) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClickableArea,
    testing::Values(
        AreaCase{"no rectangles: the corner alone", {}, {kCorner}},
        // x + w = 150 lies on the edge: column 150 takes clicks too.
        AreaCase{"whole pixels keep their right and bottom edges",
                 {{100, 50, 50, 20}},
                 {kCorner, {100, 50, 51, 21}}},
        AreaCase{
            "fractions round outwards", {{100.5, 50.25, 49.2, 19.5}}, {kCorner, {100, 50, 50, 20}}},
        AreaCase{"every rectangle in order",
                 {{10, 10, 5, 5}, {200, 300, 40, 30}},
                 {kCorner, {10, 10, 6, 6}, {200, 300, 41, 31}}},
        AreaCase{"clipped to the window",
                 {{-20, 780, 60, 40}, {1270, -5, 30, 10}},
                 {kCorner, {0, 780, 41, 20}, {1270, 0, 10, 6}}},
        AreaCase{"wholly outside: left out", {{1300, 10, 50, 50}, {10, -90, 50, 50}}, {kCorner}},
        AreaCase{
            "negative or zero size: left out", {{100, 50, -50, 20}, {100, 50, 0, 20}}, {kCorner}},
        AreaCase{"NaN or infinite: left out",
                 {{kNaN, 0, 10, 10}, {0, 0, kNaN, 10}, {0, 0, kInf, 10}, {-kInf, 0, kInf, 10}},
                 {kCorner}}));

}  // namespace
}  // namespace bf
