// What the Wayland compositor of the session offers, asked before GDK opens
// its display, so that the choice of GDK backend can depend on it.
#pragma once

namespace bf {

// Whether WAYLAND_DISPLAY names a compositor that offers wlr-layer-shell
// (KDE Plasma, sway, Hyprland and other wlroots compositors do; GNOME does
// not). False without a Wayland session, or when it cannot be reached.
bool wayland_offers_layer_shell();

}  // namespace bf
