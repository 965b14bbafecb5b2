/*
 * Pins down when the overlay takes the pointer and when it lets clicks through. A table feeds
 * rectangles, a cursor, a scale and a window position to pointer_hits and compares the answer. The
 * later tests call hit_test_tick repeatedly with one OverlayState and one `inside` flag, which
 * carries the last decision from tick to tick. The fake window there hands out an answer the test
 * can change and records the requests, so the tests can also prove that nothing was asked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "hit_test.h"

namespace bf {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct HitCase {
  const char* what;
  std::vector<ClickRect> rects;
  double cursor_x, cursor_y, scale, window_x, window_y;
  bool inside;
};

class PointerHits : public testing::TestWithParam<HitCase> {};

TEST_P(PointerHits, Decides) {
  const HitCase& c = GetParam();
  EXPECT_EQ(pointer_hits(c.rects, c.cursor_x, c.cursor_y, c.scale, c.window_x, c.window_y),
            c.inside)
      << c.what;
}

// Left 100, top 50, width 50, height 20: it covers x 100 to 150 and y 50 to 70, and the table
// counts the edges as inside.
const std::vector<ClickRect> kButton{{100, 50, 50, 20}};

// The cursor is taken relative to the window and brought to css units before it meets the
// rectangles: 301 at scale 2 is 150.5, past the edge at 150, while 1930 in a window at 1920 is 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, PointerHits,
    testing::Values(
        HitCase{"inside", kButton, 120, 60, 1, 0, 0, true},
        HitCase{"left/top edges", kButton, 100, 50, 1, 0, 0, true},
        HitCase{"right edge", kButton, 150, 60, 1, 0, 0, true},
        HitCase{"bottom edge", kButton, 120, 70, 1, 0, 0, true},
        HitCase{"just past the right edge", kButton, 150.01, 60, 1, 0, 0, false},
        HitCase{"scale 2: physical 200 is css 100", kButton, 200, 120, 2, 0, 0, true},
        HitCase{"scale 2: physical 300 is css 150", kButton, 300, 120, 2, 0, 0, true},
        HitCase{"scale 2: physical 301 is outside", kButton, 301, 120, 2, 0, 0, false},
        HitCase{"scale 2: physical 199 is outside", kButton, 199, 120, 2, 0, 0, false},
        HitCase{"overlay at x 1920: cursor 1930 is css 10", {{10, 0, 1, 1}}, 1930, 0, 1, 1920, 0, true},
        HitCase{"overlay at x 1920: cursor 1929 is css 9", {{10, 0, 1, 1}}, 1929, 0, 1, 1920, 0, false},
        HitCase{"negative width never hits", {{100, 50, -50, 20}}, 75, 60, 1, 0, 0, false},
        HitCase{"negative width, on its x", {{100, 50, -50, 20}}, 100, 60, 1, 0, 0, false},
        HitCase{"NaN rectangle never hits", {{kNaN, 0, 1e9, 1e9}}, 5, 5, 1, 0, 0, false},
        HitCase{"NaN width never hits", {{0, 0, kNaN, 1e9}}, 5, 5, 1, 0, 0, false},
        HitCase{"empty list is outside", {}, 5, 5, 1, 0, 0, false},
        HitCase{"second rectangle hits", {{0, 0, 1, 1}, {100, 50, 50, 20}}, 120, 60, 1, 0, 0, true}));

// A window whose answers the test sets, counting requests.
class FakeWindow : public HitTestWindow {
 public:
  // The default cursor lies inside kButton, so a first tick with an active flight enters it.
  PointerQuery answer{true, std::make_pair(120.0, 60.0), 1.0, {0, 0}};
  int queries = 0;
  std::vector<bool> switches;  // the click-through values requested
  PointerQuery query() override {
    ++queries;
    return answer;
  }
  void request_click_through(bool through) override { switches.push_back(through); }
};

TEST(HitTestTick, IdleMakesNoWindowRequestAndForgetsThePointer) {
  OverlayState state;
  state.click_rects = kButton;
  FakeWindow window;
  // Starts true so that the reset to false can be seen.
  bool inside = true;
  for (int i = 0; i < 5; ++i) hit_test_tick(state, window, inside);
  EXPECT_EQ(window.queries, 0);
  EXPECT_TRUE(window.switches.empty());
  EXPECT_FALSE(inside);
}

TEST(HitTestTick, SwitchesOnlyWhenThePointerCrossesAnEdge) {
  OverlayState state;
  state.click_rects = kButton;
  state.flight_active = true;
  FakeWindow window;
  bool inside = false;
  hit_test_tick(state, window, inside);  // enters: clickable
  hit_test_tick(state, window, inside);  // rests: nothing
  window.answer.cursor = std::make_pair(500.0, 500.0);
  hit_test_tick(state, window, inside);  // leaves: click-through
  hit_test_tick(state, window, inside);
  EXPECT_EQ(window.switches, (std::vector<bool>{false, true}));
  EXPECT_FALSE(inside);
}

TEST(HitTestTick, KeepsItsStateWhenTheCursorOrWindowIsUnknown) {
  OverlayState state;
  state.click_rects = kButton;
  state.flight_active = true;
  FakeWindow window;
  bool inside = false;
  hit_test_tick(state, window, inside);
  ASSERT_TRUE(inside);
  // The cursor stays empty for the third tick too, when the overlay is gone as well.
  window.answer.cursor.reset();
  hit_test_tick(state, window, inside);
  window.answer.overlay_exists = false;
  hit_test_tick(state, window, inside);
  EXPECT_TRUE(inside);
  EXPECT_EQ(window.switches, (std::vector<bool>{false}));
}

}  // namespace
}  // namespace bf
