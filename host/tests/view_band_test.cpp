/*
 * Runs a table of bands, each a top and a height, through the function that turns them into
 * margins above and below a view in a window 900 pixels high, then tries windows of no rows and of
 * one.
 */
#include "overlay/view_band.h"

#include <gtest/gtest.h>

namespace bf {
namespace {

struct BandCase {
  const char* what;
  double top, height;
  ViewMargins margins;  // in a window 900 pixels high
};

class ViewBandMargins : public testing::TestWithParam<BandCase> {};

TEST_P(ViewBandMargins, LeaveTheWholeBandToTheViewWithinTheWindow) {
  const BandCase& c = GetParam();
  EXPECT_EQ(view_band_margins(c.top, c.height, 900), c.margins) << c.what;
}

// The fractional band runs from 24.6 to 124.8: the top goes down to 24 and the end up to 125,
// leaving 900 - 125 = 775 below.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewBandMargins,
    testing::Values(BandCase{"whole pixels", 24, 312, {24, 564}},
                    BandCase{"fractions round outwards", 24.6, 100.2, {24, 775}},
                    BandCase{"the whole window", 0, 900, {0, 0}},
                    BandCase{"past the bottom is cut", 700, 400, {700, 0}},
                    BandCase{"a huge height does not overflow", 10, 1e300, {10, 0}},
                    BandCase{"below the window keeps the last row", 5000, 10, {899, 0}},
                    BandCase{"a sliver keeps one row", 100, 0.001, {100, 799}}));

TEST(ViewBandMargins, AWindowWithoutRowsGetsNoMargins) {
  EXPECT_EQ(view_band_margins(10, 20, 0), ViewMargins{});
  EXPECT_EQ(view_band_margins(10, 20, 1), ViewMargins{});
}

}  // namespace
}  // namespace bf
