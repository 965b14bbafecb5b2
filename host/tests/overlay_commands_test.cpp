/*
 * Drives the overlay commands through a CommandRouter with JSON text and checks the reply, the
 * shared OverlayState and the ordered log of window operations. The fixture registers the commands
 * on one state and one recording window, and the window reads that same state while it is being
 * called. A log line therefore shows both which operation ran and whether the flag and the
 * rectangles had already been stored by then. Refused calls are checked for their exact error text
 * or its prefix, and for leaving state or window as they were.
 */
#include "overlay/overlay_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace bf {
namespace {

// Records the window operations, together with what the state looked like
// when each one was made.
class RecordingWindow : public OverlayWindowOps {
 public:
  // Keeps a reference only, so the state must outlive the window.
  explicit RecordingWindow(OverlayState& state) : state_(state) {}
  // Not logged, so a test with no overlay can expect a completely empty log.
  bool overlay_exists() override { return exists; }
  void fit_to_primary_monitor() override { log.push_back("fit" + snapshot()); }
  std::vector<ScreenRect> fit_to_all_monitors() override {
    log.push_back("fit all" + snapshot());
    return monitors;
  }
  void set_clickable(const std::vector<ClickRect>& rects) override {
    // The first number is the size of the list passed in, while the snapshot gives the size of the
    // stored one. Seeing both shows whether they agree at the time of the call.
    log.push_back("clickable " + std::to_string(rects.size()) + snapshot());
  }
  void show_for_flight() override { log.push_back("show" + snapshot()); }
  void hide_between_flights() override { log.push_back("hide" + snapshot()); }
  void rest_view() override { log.push_back("rest" + snapshot()); }
  void set_view_band(double top, double height) override {
    std::ostringstream line;
    // A stream prints 24.5 and 312 in short form, where std::to_string would give 24.500000 and
    // 312.000000.
    line << "band " << top << " " << height;
    log.push_back(line.str());
  }
  std::vector<std::string> log;
  bool exists = true;
  std::vector<ScreenRect> monitors;  // what fitting over every monitor gives

 private:
  // Takes click_rects_lock itself, so a command must release that lock before it calls the window,
  // or the same thread would lock it twice. The flag prints as 0 or 1.
  std::string snapshot() {
    std::lock_guard lock(state_.click_rects_lock);
    return " flag=" + std::to_string(state_.flight_active.load()) +
           " rects=" + std::to_string(state_.click_rects.size());
  }
  OverlayState& state_;
};

// The two commands registered on a router and called as the overlay page
// calls them, with a recording window.
class OverlayCommands : public testing::Test {
 protected:
  // The members below are already built when this body runs, so the commands are registered with a
  // finished state and window.
  OverlayCommands() { register_overlay_commands(router, state, window); }

  // Arguments travel as raw text because a built JSON object cannot hold the same key twice, and
  // the duplicate field cases depend on that.
  CallOutcome send(std::string_view command, std::string_view args_text) {
    return test::call_with_text(router, command, args_text, "overlay",
                                "bannerfly://app/overlay.html");
  }
  // A call that must resolve with null.
  void accepted(std::string_view command, std::string_view args_text) {
    const CallOutcome outcome = send(command, args_text);
    EXPECT_TRUE(outcome.ok) << command << " " << args_text << ": " << outcome.error;
    // A flight started on all screens answers with an object instead of null, so those tests use
    // send directly.
    EXPECT_EQ(outcome.value, nlohmann::json(nullptr)) << command << " " << args_text;
  }
  // Returns a copy made under the lock, so the comparison runs after the lock is released.
  std::vector<ClickRect> rects() {
    std::lock_guard lock(state->click_rects_lock);
    return state->click_rects;
  }

  // The order of these three matters: window binds to *state, and the router, whose commands use
  // both, is destroyed first.
  std::shared_ptr<OverlayState> state = std::make_shared<OverlayState>();
  RecordingWindow window{*state};
  CommandRouter router;
};

TEST_F(OverlayCommands, ClickRectsDecodeIntegersAsFloatsAndIgnoreExtraMembers) {
  accepted("set_click_rects", R"({"rects":[{"x":10,"y":20,"w":30,"h":40},
                                  {"x":1.5,"y":-2,"w":0,"h":1e3,"label":"join"}]})");
  // The integer 10 is read as 10.0 and 1e3 as 1000. A negative y and a zero width are accepted,
  // and the label is dropped.
  EXPECT_EQ(rects(), (std::vector<ClickRect>{{10, 20, 30, 40}, {1.5, -2, 0, 1000}}));
}

TEST_F(OverlayCommands, ClickRectsReplaceTheWholeListAndAnEmptyArrayEmptiesIt) {
  accepted("set_click_rects", R"({"rects":[{"x":1,"y":1,"w":1,"h":1},{"x":2,"y":2,"w":2,"h":2}]})");
  accepted("set_click_rects", R"({"rects":[{"x":3,"y":3,"w":3,"h":3}]})");
  // One rectangle and not three: the second call replaces the first list instead of adding to it.
  EXPECT_EQ(rects(), (std::vector<ClickRect>{{3, 3, 3, 3}}));
  accepted("set_click_rects", R"({"rects":[]})");
  EXPECT_TRUE(rects().empty());
}

TEST_F(OverlayCommands, ClickRectsBecomeClickableOnlyDuringAFlight) {
  accepted("set_click_rects", R"({"rects":[{"x":1,"y":2,"w":3,"h":4}]})");
  EXPECT_TRUE(window.log.empty()) << "an idle overlay took the rectangles";
  // Set directly and not by command, so no fit or show entries come before the clickable ones.
  state->flight_active = true;
  accepted("set_click_rects", R"({"rects":[{"x":1,"y":2,"w":3,"h":4},{"x":5,"y":6,"w":7,"h":8}]})");
  accepted("set_click_rects", R"({"rects":[]})");
  // "clickable 2" together with rects=2 shows that the list is stored before the window is told.
  // An empty list is passed on too, which clears the clickable areas during a flight.
  EXPECT_EQ(window.log,
            (std::vector<std::string>{"clickable 2 flag=1 rects=2", "clickable 0 flag=1 rects=0"}));
  // A refused call changes nothing on the window either.
  EXPECT_FALSE(send("set_click_rects", R"({"rects":[{"x":1}]})").ok);
  // The flag is still set here, so a refused call that reached the window would have added a third
  // entry.
  EXPECT_EQ(window.log.size(), 2u);
}

// The reason is only the tail of the message; the test puts the common prefix in front of it.
struct BadArgs {
  const char* args;
  const char* reason;
};

// The fixture already derives from testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ClickRectsRejected : public OverlayCommands, public testing::WithParamInterface<BadArgs> {};

TEST_P(ClickRectsRejected, WithTheArgumentErrorAndKeepTheList) {
  // Starts from a filled list, so that a refusal which emptied or half replaced it would show.
  accepted("set_click_rects", R"({"rects":[{"x":1,"y":2,"w":3,"h":4}]})");
  const CallOutcome outcome = send("set_click_rects", GetParam().args);
  EXPECT_FALSE(outcome.ok) << "accepted " << GetParam().args;
  EXPECT_EQ(outcome.error, std::string("invalid args `rects` for command `set_click_rects`: ") +
                               GetParam().reason);
  EXPECT_EQ(rects(), (std::vector<ClickRect>{{1, 2, 3, 4}}));
}

// A null member is reported as a wrong type, not as a missing field, and a repeated x is refused
// instead of letting the last value win.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClickRectsRejected,
    testing::Values(
        BadArgs{R"({})", "command set_click_rects missing required key rects"},
        BadArgs{R"({"rects":{"x":1}})", "invalid type: map, expected a sequence"},
        BadArgs{R"({"rects":[{"x":1,"y":2,"w":3}]})", "missing field `h`"},
        BadArgs{R"({"rects":[{"x":1,"y":2,"w":3,"h":"4"}]})",
                "invalid type: string \"4\", expected f64"},
        BadArgs{R"({"rects":[{"x":1,"y":2,"w":3,"h":null}]})", "invalid type: null, expected f64"},
        BadArgs{R"({"rects":[{"x":1,"x":5,"y":2,"w":3,"h":4}]})", "duplicate field `x`"},
        BadArgs{R"({"rects":[7]})", "invalid type: number 7, expected struct ClickRect"}));

TEST_F(OverlayCommands, ViewBandGoesToTheWindowAsSent) {
  accepted("set_view_band", R"({"top":24.5,"height":312})");
  // Without an overlay the call still resolves with null, but the band is not passed on, so only
  // the first one is logged.
  window.exists = false;
  accepted("set_view_band", R"({"top":0,"height":900})");
  EXPECT_EQ(window.log, (std::vector<std::string>{"band 24.5 312"}));
}

TEST_F(OverlayCommands, ViewBandRejectsABandOutsideTheWindowsRowsAndChangesNothing) {
  const struct {
    const char* args;
    const char* error;
  } cases[] = {
      {R"({"top":-1,"height":10})",
       "invalid args `top` for command `set_view_band`: expected a number not below 0"},
      {R"({"top":10,"height":0})",
       "invalid args `height` for command `set_view_band`: expected a number above 0"},
      {R"({"top":10})",
       "invalid args `height` for command `set_view_band`: command set_view_band missing "
       "required key height"},
      {R"({"top":"10","height":5})",
       "invalid args `top` for command `set_view_band`: invalid type: string \"10\", expected "
       "f64"},
      {R"({"top":1,"top":2,"height":5})",
       "invalid args `top` for command `set_view_band`: duplicate field `top`"},
  };
  // The limits differ: top may be 0, as the test above sends, while height must be greater than 0.
  for (const auto& c : cases) EXPECT_EQ(send("set_view_band", c.args).error, c.error) << c.args;
  // The overlay exists here, so an empty log comes from the refusals alone.
  EXPECT_TRUE(window.log.empty());
}

TEST_F(OverlayCommands, FlightActiveRejectsANonBooleanAndKeepsTheFlag) {
  // Begins with the flag on, because a bad value read as false would go unnoticed with the flag
  // off.
  accepted("set_flight_active", R"({"active":true})");
  for (const char* args :
       {R"({"active":"true"})", R"({"active":1})", R"({})", R"({"active":true,"active":false})"}) {
    const CallOutcome outcome = send("set_flight_active", args);
    EXPECT_FALSE(outcome.ok) << args;
    // Only the prefix is compared, as the reason varies from case to case; one full message is
    // checked after the loop.
    EXPECT_TRUE(
        outcome.error.starts_with("invalid args `active` for command `set_flight_active`: "))
        << outcome.error;
    // Matters most for the doubled key: taking the last value would have switched the flag off.
    EXPECT_TRUE(state->flight_active.load()) << args;
  }
  EXPECT_EQ(send("set_flight_active", R"({"active":"true"})").error,
            "invalid args `active` for command `set_flight_active`: invalid type: string "
            "\"true\", expected a boolean");
}

TEST_F(OverlayCommands, FlightActiveTrueStoresTheFlagBeforeFittingAndKeepsTheRectangles) {
  accepted("set_click_rects", R"({"rects":[{"x":1,"y":2,"w":3,"h":4}]})");
  accepted("set_flight_active", R"({"active":true})");
  accepted("set_flight_active", R"({"active":true})");
  // flag=1 already in the fit entry proves the order. Sending true twice fits and shows again
  // instead of being skipped.
  EXPECT_EQ(window.log, (std::vector<std::string>{"fit flag=1 rects=1", "show flag=1 rects=1",
                                                  "fit flag=1 rects=1", "show flag=1 rects=1"}));
}

TEST_F(OverlayCommands, FlightActiveFalseEmptiesTheListBeforeGoingClickThroughHidingAndResting) {
  accepted("set_flight_active", R"({"active":true})");
  accepted("set_click_rects", R"({"rects":[{"x":1,"y":2,"w":3,"h":4}]})");
  accepted("set_flight_active", R"({"active":false})");
  // The entry "clickable 0 flag=0 rects=0" shows that the flag is cleared and the list emptied
  // before the window goes click-through. Hiding comes next and resting the view last.
  EXPECT_EQ(window.log,
            (std::vector<std::string>{"fit flag=1 rects=0", "show flag=1 rects=0",
                                      "clickable 1 flag=1 rects=1", "clickable 0 flag=0 rects=0",
                                      "hide flag=0 rects=0", "rest flag=0 rects=0"}));
  // Again with no flight: still resolves, empties and switches.
  window.log.clear();
  accepted("set_flight_active", R"({"active":false})");
  EXPECT_EQ(window.log, (std::vector<std::string>{"clickable 0 flag=0 rects=0",
                                                  "hide flag=0 rects=0", "rest flag=0 rects=0"}));
}

TEST_F(OverlayCommands, FlightOnAllScreensGivesTheMonitorsAndEndsBackOnThePrimaryMonitor) {
  // The primary monitor is listed first although it lies to the right, at x 1920, so the reply has
  // to keep the order given and not sort by position.
  window.monitors = {{1920, 0, 1600, 900, true}, {0, 180, 1920, 1080, false}};
  const CallOutcome started = send("set_flight_active", R"({"active":true,"allScreens":true})");
  ASSERT_TRUE(started.ok) << started.error;
  EXPECT_EQ(started.value, nlohmann::json::parse(R"({"screens":[
      {"x":1920,"y":0,"w":1600,"h":900,"primary":true},
      {"x":0,"y":180,"w":1920,"h":1080,"primary":false}]})"));
  accepted("set_flight_active", R"({"active":false})");
  // After a flight on all screens, a fit to the primary monitor comes between hide and rest, so
  // the resize happens once the overlay is hidden.
  EXPECT_EQ(window.log,
            (std::vector<std::string>{"fit all flag=1 rects=0", "show flag=1 rects=0",
                                      "clickable 0 flag=0 rects=0", "hide flag=0 rects=0",
                                      "fit flag=0 rects=0", "rest flag=0 rects=0"}));
  // The next flight on the primary monitor alone ends where it began.
  window.log.clear();
  accepted("set_flight_active", R"({"active":true,"allScreens":false})");
  // allScreens on a call that ends a flight has no effect: the reply is null, and no extra fit is
  // logged because this flight used the primary monitor only.
  accepted("set_flight_active", R"({"active":false,"allScreens":true})");
  EXPECT_EQ(window.log, (std::vector<std::string>{"fit flag=1 rects=0", "show flag=1 rects=0",
                                                  "clickable 0 flag=0 rects=0",
                                                  "hide flag=0 rects=0", "rest flag=0 rects=0"}));
  // No monitor reported: an empty list.
  window.monitors.clear();
  EXPECT_EQ(send("set_flight_active", R"({"active":true,"allScreens":true})").value,
            nlohmann::json::parse(R"({"screens":[]})"));
}

TEST_F(OverlayCommands, FlightActiveRejectsAllScreensThatIsNotABoolean) {
  for (const char* args :
       {R"({"active":true,"allScreens":"true"})", R"({"active":true,"allScreens":null})"}) {
    // An explicit null is refused here, whereas leaving allScreens out is accepted.
    EXPECT_EQ(send("set_flight_active", args).error,
              "invalid args `allScreens` for command `set_flight_active`: expected a boolean")
        << args;
  }
  // active was valid in both calls, so a flag still off shows that all arguments are checked
  // before anything is stored.
  EXPECT_FALSE(state->flight_active.load());
  EXPECT_TRUE(window.log.empty());
}

TEST_F(OverlayCommands, WithoutAnOverlayFlightActiveStillStoresTheFlagAndEmptiesTheList) {
  window.exists = false;
  accepted("set_click_rects", R"({"rects":[{"x":1,"y":2,"w":3,"h":4}]})");
  accepted("set_flight_active", R"({"active":true})");
  // The flag follows the command even with no window to show, so the state stays right without an
  // overlay.
  EXPECT_TRUE(state->flight_active.load());
  accepted("set_flight_active", R"({"active":false})");
  EXPECT_FALSE(state->flight_active.load());
  EXPECT_TRUE(rects().empty());
  // None of the fit, show, clickable, hide or rest operations may be tried when no overlay exists.
  EXPECT_TRUE(window.log.empty());
}

}  // namespace
}  // namespace bf
