// The overlay window: transparent, undecorated, always on top, covering the
// primary monitor, and click-through except where the host lets clicks in.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "overlay_state.h"

namespace bf {

// Builds the overlay window (not yet showing a page) and realizes it.
GtkWindow* create_overlay_window();

// Shows the overlay, fitted to the primary monitor and click-through.
void show_overlay_window(GtkWindow* overlay);

// Moves and resizes the window over the primary monitor's full area; keeps
// its geometry when no primary monitor is reported.
void fit_to_primary_monitor(GtkWindow* overlay);

// Click-through: an input shape of one pixel at the top-left corner.
// Clickable: no input shape, the whole window takes input.
void set_click_through(GtkWindow* overlay, bool through);

// Whether GDK talks to a Wayland compositor directly (no global pointer).
bool running_on_wayland();

// On Wayland, where the pointer cannot be polled, the input region is the
// union of the clickable rectangles (CSS pixels of the page).
void set_input_region(GtkWindow* overlay, const std::vector<ClickRect>& rects);

// The OverlayWindowOps of the real window, looked up by a callback so that a
// destroyed overlay is seen as missing.
class GtkOverlayWindowOps : public OverlayWindowOps {
 public:
  explicit GtkOverlayWindowOps(std::function<GtkWindow*()> lookup) : lookup_(std::move(lookup)) {}
  bool overlay_exists() override { return lookup_() != nullptr; }
  void fit_to_primary_monitor() override;
  void set_click_through(bool through) override;

 private:
  std::function<GtkWindow*()> lookup_;
};

}  // namespace bf
