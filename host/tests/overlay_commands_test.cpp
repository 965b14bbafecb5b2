#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/command_router.h"
#include "overlay/overlay_state.h"

namespace bf {
namespace {

// Records the window operations, together with what the state looked like
// when each one was made.
class RecordingWindow : public OverlayWindowOps {
 public:
  explicit RecordingWindow(OverlayState& state, bool exists = true)
      : state_(state), exists_(exists) {}
  bool overlay_exists() override { return exists_; }
  void fit_to_primary_monitor() override { log.push_back("fit" + snapshot()); }
  void set_clickable(const std::vector<ClickRect>& rects) override {
    log.push_back("clickable " + std::to_string(rects.size()) + snapshot());
  }
  void show_for_flight() override { log.push_back("show" + snapshot()); }
  void hide_between_flights() override { log.push_back("hide" + snapshot()); }
  std::vector<std::string> log;

 private:
  std::string snapshot() {
    std::lock_guard lock(state_.click_rects_lock);
    return " flag=" + std::to_string(state_.flight_active.load()) +
           " rects=" + std::to_string(state_.click_rects.size());
  }
  OverlayState& state_;
  bool exists_;
};

std::vector<ClickRect> rects_of(OverlayState& s) {
  std::lock_guard lock(s.click_rects_lock);
  return s.click_rects;
}

TEST(SetClickRects, DecodesIntegersAsFloatsAndIgnoresExtraMembers) {
  OverlayState state;
  RecordingWindow window(state);
  set_click_rects(state, window, R"({"rects":[{"x":10,"y":20,"w":30,"h":40},
                                      {"x":1.5,"y":-2,"w":0,"h":1e3,"label":"join"}]})");
  EXPECT_EQ(rects_of(state), (std::vector<ClickRect>{{10, 20, 30, 40}, {1.5, -2, 0, 1000}}));
}

TEST(SetClickRects, ReplacesTheWholeListAndAnEmptyArrayEmptiesIt) {
  OverlayState state;
  RecordingWindow window(state);
  set_click_rects(state, window,
                  R"({"rects":[{"x":1,"y":1,"w":1,"h":1},{"x":2,"y":2,"w":2,"h":2}]})");
  set_click_rects(state, window, R"({"rects":[{"x":3,"y":3,"w":3,"h":3}]})");
  EXPECT_EQ(rects_of(state), (std::vector<ClickRect>{{3, 3, 3, 3}}));
  set_click_rects(state, window, R"({"rects":[]})");
  EXPECT_TRUE(rects_of(state).empty());
}

TEST(SetClickRects, MakesTheRectanglesClickableOnlyDuringAFlight) {
  OverlayState state;
  RecordingWindow window(state);
  set_click_rects(state, window, R"({"rects":[{"x":1,"y":2,"w":3,"h":4}]})");
  EXPECT_TRUE(window.log.empty()) << "an idle overlay took the rectangles";
  state.flight_active = true;
  set_click_rects(state, window,
                  R"({"rects":[{"x":1,"y":2,"w":3,"h":4},{"x":5,"y":6,"w":7,"h":8}]})");
  set_click_rects(state, window, R"({"rects":[]})");
  EXPECT_EQ(window.log,
            (std::vector<std::string>{"clickable 2 flag=1 rects=2", "clickable 0 flag=1 rects=0"}));
  // A refused call changes nothing on the window either.
  EXPECT_THROW(set_click_rects(state, window, R"({"rects":[{"x":1}]})"), ArgsError);
  EXPECT_EQ(window.log.size(), 2u);
}

struct BadArgs {
  const char* args;
  const char* reason;
};

class SetClickRectsRejects : public testing::TestWithParam<BadArgs> {};

TEST_P(SetClickRectsRejects, WithTheArgumentErrorAndKeepsTheList) {
  OverlayState state;
  RecordingWindow window(state);
  set_click_rects(state, window, R"({"rects":[{"x":1,"y":2,"w":3,"h":4}]})");
  try {
    set_click_rects(state, window, GetParam().args);
    FAIL() << "accepted " << GetParam().args;
  } catch (const ArgsError& e) {
    EXPECT_EQ(
        std::string(e.what()),
        std::string("invalid args `rects` for command `set_click_rects`: ") + GetParam().reason);
  }
  EXPECT_EQ(rects_of(state), (std::vector<ClickRect>{{1, 2, 3, 4}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetClickRectsRejects,
    testing::Values(
        BadArgs{R"({})", "command set_click_rects missing required key rects"},
        BadArgs{R"({"rects":{"x":1}})", "invalid type: map, expected a sequence"},
        BadArgs{R"({"rects":[{"x":1,"y":2,"w":3}]})", "missing field `h`"},
        BadArgs{R"({"rects":[{"x":1,"y":2,"w":3,"h":"4"}]})",
                "invalid type: string \"4\", expected f64"},
        BadArgs{R"({"rects":[{"x":1,"y":2,"w":3,"h":null}]})", "invalid type: null, expected f64"},
        BadArgs{R"({"rects":[{"x":1,"x":5,"y":2,"w":3,"h":4}]})", "duplicate field `x`"},
        BadArgs{R"({"rects":[7]})", "invalid type: number 7, expected struct ClickRect"}));

TEST(SetFlightActive, RejectsANonBooleanAndKeepsTheFlag) {
  OverlayState state;
  RecordingWindow window(state);
  set_flight_active(state, window, R"({"active":true})");
  for (const char* args :
       {R"({"active":"true"})", R"({"active":1})", R"({})", R"({"active":true,"active":false})"}) {
    EXPECT_THROW(set_flight_active(state, window, args), ArgsError) << args;
    EXPECT_TRUE(state.flight_active.load()) << args;
  }
  try {
    set_flight_active(state, window, R"({"active":"true"})");
  } catch (const ArgsError& e) {
    EXPECT_STREQ(e.what(),
                 "invalid args `active` for command `set_flight_active`: invalid type: string "
                 "\"true\", expected a boolean");
  }
}

TEST(SetFlightActive, TrueStoresTheFlagBeforeFittingAndKeepsTheRectangles) {
  OverlayState state;
  RecordingWindow window(state);
  set_click_rects(state, window, R"({"rects":[{"x":1,"y":2,"w":3,"h":4}]})");
  set_flight_active(state, window, R"({"active":true})");
  set_flight_active(state, window, R"({"active":true})");
  EXPECT_EQ(window.log, (std::vector<std::string>{"fit flag=1 rects=1", "show flag=1 rects=1",
                                                  "fit flag=1 rects=1", "show flag=1 rects=1"}));
}

TEST(SetFlightActive, FalseEmptiesTheListBeforeGoingClickThroughAndHiding) {
  OverlayState state;
  RecordingWindow window(state);
  set_flight_active(state, window, R"({"active":true})");
  set_click_rects(state, window, R"({"rects":[{"x":1,"y":2,"w":3,"h":4}]})");
  set_flight_active(state, window, R"({"active":false})");
  EXPECT_EQ(window.log,
            (std::vector<std::string>{"fit flag=1 rects=0", "show flag=1 rects=0",
                                      "clickable 1 flag=1 rects=1", "clickable 0 flag=0 rects=0",
                                      "hide flag=0 rects=0"}));
  // Again with no flight: still resolves, empties and switches.
  window.log.clear();
  set_flight_active(state, window, R"({"active":false})");
  EXPECT_EQ(window.log,
            (std::vector<std::string>{"clickable 0 flag=0 rects=0", "hide flag=0 rects=0"}));
}

TEST(SetFlightActive, WithoutAnOverlayStillStoresTheFlagAndEmptiesTheList) {
  OverlayState state;
  RecordingWindow window(state, /*exists=*/false);
  set_click_rects(state, window, R"({"rects":[{"x":1,"y":2,"w":3,"h":4}]})");
  set_flight_active(state, window, R"({"active":true})");
  EXPECT_TRUE(state.flight_active.load());
  set_flight_active(state, window, R"({"active":false})");
  EXPECT_FALSE(state.flight_active.load());
  EXPECT_TRUE(rects_of(state).empty());
  EXPECT_TRUE(window.log.empty());
}

}  // namespace
}  // namespace bf
