#include "overlay/overlay_plan.h"

#include <cstdlib>

namespace bf {
namespace {

// mutter applies an X window's input shape at a commit of its surface, but
// up to 44.1 every commit also resets the input region to the whole window
// unless a shape change is pending.
constexpr Version kMutterKeepsShapes{44, 2};
// From 24.1 on XWayland hands X input shapes to the surface's input region,
// which is all that KWin and the wlroots compositors look at.
constexpr Version kXwaylandForwardsShapes{24, 1};

bool shapes_followed(const WindowSystemFacts& facts) {
  if (facts.desktop.find("GNOME") != std::string::npos) {
    return facts.gnome_shell && facts.gnome_shell->at_least(kMutterKeepsShapes);
  }
  return facts.xwayland_version && facts.xwayland_version->at_least(kXwaylandForwardsShapes);
}

}  // namespace

OverlayPlan plan_overlay(const WindowSystemFacts& facts) {
  if (facts.layer_shell) return {.layer_surface = true, .commit_each_shape = true};
  if (!facts.xwayland) return {};
  // Where shapes are not followed, a commit only gives the whole window its
  // clicks back: there the window is cut instead.
  const bool followed = shapes_followed(facts);
  return {.mapped_only_in_flight = true, .commit_each_shape = followed, .band_window = !followed};
}

std::optional<Version> parse_version(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  const long major = std::strtol(start, &end, 10);
  if (end == start || major < 0) return std::nullopt;
  Version v{static_cast<int>(major), 0};
  if (*end == '.') {
    const char* rest = end + 1;
    const long minor = std::strtol(rest, &end, 10);
    if (end != rest && minor >= 0) v.minor = static_cast<int>(minor);
  }
  return v;
}

std::optional<Version> xwayland_version_from_release(int release) {
  constexpr int kScheme = 10000000;  // the leading 1 of 1.x.y
  const int rest = release - kScheme;
  if (rest < 0 || rest >= kScheme) return std::nullopt;
  const Version v{rest / 100000, rest / 1000 % 100};
  if (v.major <= 20) return std::nullopt;  // an X.Org 1.x server, not XWayland's numbering
  return v;
}

}  // namespace bf
