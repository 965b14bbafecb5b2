/*
 * Checks the choice of overlay strategy from facts about the window system, and the two version
 * readers that can supply such facts. The table pairs each set of facts with one of four whole
 * plans, so an extra or missing flag fails the comparison. The remaining tests cover version text
 * and numeric XWayland releases, where unusable input gives nullopt instead of a made-up version.
 */
#include "overlay/overlay_plan.h"

#include <gtest/gtest.h>

namespace bf {
namespace {

// Fields not named in these plans keep their defaults, and the plain window is the plan with
// nothing set.
constexpr OverlayPlan kWholeWindow{};
constexpr OverlayPlan kLayerSurface{.layer_surface = true, .commit_each_shape = true};
constexpr OverlayPlan kShapedInFlight{.mapped_only_in_flight = true, .commit_each_shape = true};
// The fallback for XWayland when the compositor or its version gives no assurance about shapes.
constexpr OverlayPlan kBandInFlight{.mapped_only_in_flight = true, .band_window = true};

struct PlanCase {
  const char* what;
  WindowSystemFacts facts;
  OverlayPlan plan;
};

class PlanOverlay : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanOverlay, FollowsWhatTheCompositorDoesWithShapes) {
  const PlanCase& c = GetParam();
  EXPECT_EQ(plan_overlay(c.facts), c.plan) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanOverlay,
    testing::Values(
        PlanCase{"plain X11", {.desktop = "XFCE"}, kWholeWindow},
        PlanCase{
            "layer shell (sway, KDE)", {.layer_shell = true, .desktop = "sway"}, kLayerSurface},
        PlanCase{"GNOME 43",
                 {.xwayland = true, .desktop = "GNOME", .gnome_shell = Version{43, 8}},
                 kBandInFlight},
        PlanCase{"GNOME 44.1",
                 {.xwayland = true, .desktop = "ubuntu:GNOME", .gnome_shell = Version{44, 1}},
                 kBandInFlight},
        PlanCase{"GNOME 44.2",
                 {.xwayland = true, .desktop = "ubuntu:GNOME", .gnome_shell = Version{44, 2}},
                 kShapedInFlight},
        PlanCase{"GNOME 46, whatever XWayland's version",
                 {.xwayland = true,
                  .desktop = "GNOME",
                  .gnome_shell = Version{46, 0},
                  .xwayland_version = Version{23, 2}},
                 kShapedInFlight},
        PlanCase{"a GNOME whose version is not told (a bare mutter)",
                 {.xwayland = true, .desktop = "GNOME", .xwayland_version = Version{24, 1}},
                 kBandInFlight},
        PlanCase{"KDE on XWayland 23.2",
                 {.xwayland = true, .desktop = "KDE", .xwayland_version = Version{23, 2}},
                 kBandInFlight},
        PlanCase{"KDE on XWayland 24.1",
                 {.xwayland = true, .desktop = "KDE", .xwayland_version = Version{24, 1}},
                 kShapedInFlight},
        PlanCase{"an unknown compositor, XWayland's version unknown",
                 {.xwayland = true},
                 kBandInFlight}));

// Parts after the minor are ignored, and a minor that is not a number counts as 0. The text must
// begin with the major number.
TEST(ParseVersion, ReadsMajorAndMinor) {
  EXPECT_EQ(parse_version("44.2"), (Version{44, 2}));
  EXPECT_EQ(parse_version("43.8.1"), (Version{43, 8}));
  EXPECT_EQ(parse_version("45.rc"), (Version{45, 0}));
  EXPECT_EQ(parse_version("46"), (Version{46, 0}));
  EXPECT_EQ(parse_version(""), std::nullopt);
  EXPECT_EQ(parse_version("GNOME 44"), std::nullopt);
  EXPECT_EQ(parse_version("-1.2"), std::nullopt);
}

// Behind the leading 1 come two digits of major and two of minor: 12302000 reads as 1 23 02 000,
// so 23.2.
TEST(XwaylandRelease, DecodesTheOldScheme) {
  EXPECT_EQ(xwayland_version_from_release(12201009), (Version{22, 1}));
  EXPECT_EQ(xwayland_version_from_release(12302000), (Version{23, 2}));
  EXPECT_EQ(xwayland_version_from_release(12401000), (Version{24, 1}));
  // X.Org 1.20.11 is no XWayland of the new numbering.
  EXPECT_EQ(xwayland_version_from_release(12011000), std::nullopt);
  EXPECT_EQ(xwayland_version_from_release(0), std::nullopt);
  EXPECT_EQ(xwayland_version_from_release(99999999), std::nullopt);
}

}  // namespace
}  // namespace bf
