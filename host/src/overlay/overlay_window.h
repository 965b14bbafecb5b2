// The overlay window: transparent, undecorated, always on top, covering the
// primary monitor (or, for a flight on every monitor, all of them), and click-through except on the
// clickable rectangles of a flight, which become its input shape.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "overlay/overlay_state.h"

namespace bf {

// Builds the overlay window (not yet showing a page) and realizes it.
GtkWindow* create_overlay_window();

// Fits the overlay to the primary monitor, click-through; shows it unless
// it is shown only during flights.
void show_overlay_window(GtkWindow* overlay);

// Moves and resizes the window over the primary monitor's full area; keeps
// its geometry when no primary monitor is reported. Its view is made whole
// either way.
void fit_to_primary_monitor(GtkWindow* overlay);

// Moves and resizes the window over the bounding box of every monitor (the
// primary one alone for a layer surface) and gives each monitor's rectangle
// in it; keeps its geometry and gives none when no monitor is reported. Its
// view is made whole either way.
std::vector<ScreenRect> fit_to_all_monitors(GtkWindow* overlay);

// Cuts the overlay's web view to the band from `top` to `top + height`
// (whole pixels that hold it all, within the window).
void set_view_band(GtkWindow* overlay, double top, double height);

// Cuts the overlay's web view to the window's top row until the next fit
// (OverlayWindowOps::rest_view). Where the window is cut to a crossing's band
// instead (the plan's band_window), the view is left as it is.
void rest_view(GtkWindow* overlay);

// The same once the window first has its size (at start, after showing
// it), unless a flight has begun by then.
void rest_view_once_sized(GtkWindow* overlay, std::shared_ptr<const OverlayState> state);

// Makes the rectangles (CSS pixels of the page) the window's input shape,
// together with its top-left pixel; an empty list makes it click-through.
void set_clickable(GtkWindow* overlay, const std::vector<ClickRect>& rects);

// The OverlayWindowOps of the real window, looked up by a callback so that a
// destroyed overlay is seen as missing.
class GtkOverlayWindowOps : public OverlayWindowOps {
 public:
  explicit GtkOverlayWindowOps(std::function<GtkWindow*()> lookup) : lookup_(std::move(lookup)) {}
  bool overlay_exists() override { return lookup_() != nullptr; }
  void fit_to_primary_monitor() override;
  std::vector<ScreenRect> fit_to_all_monitors() override;
  void set_clickable(const std::vector<ClickRect>& rects) override;
  void show_for_flight() override;
  void hide_between_flights() override;
  void set_view_band(double top, double height) override;
  void rest_view() override;

 private:
  std::function<GtkWindow*()> lookup_;
};

}  // namespace bf
