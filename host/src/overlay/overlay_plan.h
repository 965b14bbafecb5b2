// How the overlay is put on screen, decided once at start from what the
// window system is: the ways a compositor picks the surface under a click
// differ, and so do the ways to keep an overlay from taking clicks meant for
// the desktop beneath it.
#pragma once

#include <optional>
#include <string>

namespace bf {

struct Version {
  int major = 0, minor = 0;
  bool operator==(const Version&) const = default;
  bool at_least(const Version& other) const {
    return major > other.major || (major == other.major && minor >= other.minor);
  }
};

// What can be known at run time about the window system.
struct WindowSystemFacts {
  // GDK runs on Wayland and the compositor offers wlr-layer-shell.
  bool layer_shell = false;
  // GDK runs on X11 and the X server is XWayland, inside a Wayland session.
  bool xwayland = false;
  // XDG_CURRENT_DESKTOP, e.g. "GNOME", "KDE", "sway".
  std::string desktop = {};
  // GNOME Shell's version, which is mutter's, where GNOME Shell tells it.
  std::optional<Version> gnome_shell = std::nullopt;
  // XWayland's version, from the X server's vendor release number.
  std::optional<Version> xwayland_version = std::nullopt;
};

struct OverlayPlan {
  // A layer surface on the OVERLAY layer, anchored to every edge of its
  // output, with no exclusive zone and no keyboard; its input region is
  // the clickable area.
  bool layer_surface = false;
  // Mapped only while a flight is on, so that an idle overlay can never take
  // a click that the compositor would give it whatever its shape.
  bool mapped_only_in_flight = false;
  // The compositor takes a new input shape only with a commit of the
  // window's surface: every change is flushed to the server and followed by
  // a damaged pixel, so that a commit carries it even when the page does not
  // redraw.
  bool commit_each_shape = false;
  // The compositor ignores the input shape, or forgets it at the next
  // commit: during a crossing the window itself is cut to the crossing's
  // band, so that only the band can take clicks.
  bool band_window = false;

  bool operator==(const OverlayPlan&) const = default;
};

OverlayPlan plan_overlay(const WindowSystemFacts& facts);

// "44.2" -> 44.2, "45.rc" -> 45.0; nullopt without a leading number.
std::optional<Version> parse_version(const std::string& text);

// XWayland numbers its releases as the 1.x X.Org servers did: 22.1.9 is
// 12201009. nullopt for numbers of that scheme's 1.20 and earlier.
std::optional<Version> xwayland_version_from_release(int release);

}  // namespace bf
