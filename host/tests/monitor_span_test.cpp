/*
 * Checks that span_monitors finds the bounding box around a set of monitors and restates each
 * monitor relative to that box's top left corner. The table compares bounds and screens for
 * several layouts, and a second test covers input that leaves no usable monitor.
 */
#include "overlay/monitor_span.h"

#include <gtest/gtest.h>

#include <vector>

namespace bf {
namespace {

struct Bounds {
  int x, y, w, h;
};

TEST(MonitorSpan, CoversEveryMonitorAndPlacesEachInsideTheBounds) {
  struct Case {
    const char* what;
    std::vector<MonitorArea> monitors;
    Bounds bounds;
    std::vector<ScreenRect> screens;
  };
  const Case cases[] = {
      {"one monitor", {{0, 0, 1600, 900, true}}, {0, 0, 1600, 900}, {{0, 0, 1600, 900, true}}},
      {"side by side",
       {{0, 0, 1600, 900, true}, {1600, 0, 1600, 900, false}},
       {0, 0, 3200, 900},
       {{0, 0, 1600, 900, true}, {1600, 0, 1600, 900, false}}},
      {"a larger one left of the primary, at negative x, lower down",
       {{0, 0, 1600, 900, true}, {-1920, 120, 1920, 1080, false}},
       {-1920, 0, 3520, 1200},
       {{1920, 0, 1600, 900, true}, {0, 120, 1920, 1080, false}}},
      {"one above the primary",
       {{0, 0, 1280, 800, true}, {160, -900, 1600, 900, false}},
       {0, -900, 1760, 1700},
       {{0, 900, 1280, 800, true}, {160, 0, 1600, 900, false}}},
      {"a monitor without area is left out",
       {{0, 0, 0, 0, false}, {100, 50, 800, 600, true}},
       {100, 50, 800, 600},
       {{0, 0, 800, 600, true}}},
  };
  for (const Case& c : cases) {
    // With monitors at x 0 to 1600 and -1920 to 0, the box starts at -1920 and is 3520 wide, so
    // the primary moves to x 1920. A monitor without area must not stretch the box to its own
    // origin.
    const MonitorSpan span = span_monitors(c.monitors);
    EXPECT_EQ(span.bounds.x, c.bounds.x) << c.what;
    EXPECT_EQ(span.bounds.y, c.bounds.y) << c.what;
    EXPECT_EQ(span.bounds.w, c.bounds.w) << c.what;
    EXPECT_EQ(span.bounds.h, c.bounds.h) << c.what;
    // Screens keep the order of the monitors given, wherever the primary stands.
    EXPECT_EQ(span.screens, c.screens) << c.what;
  }
}

TEST(MonitorSpan, NoMonitorGivesNoScreen) {
  EXPECT_TRUE(span_monitors({}).screens.empty());
  EXPECT_TRUE(span_monitors({{0, 0, 0, 900, true}}).screens.empty());
}

}  // namespace
}  // namespace bf
