/*
 * Builds a see-through GTK window and controls where it takes the mouse. Creation realizes the
 * window, so its GdkWindow already exists when showing fits it to the monitor, installs the input
 * shape and maps it. From then on the input shape is shared state: set_click_through and
 * set_input_region each replace it whole, so the last call wins. GtkOverlayWindowOps forwards to
 * the free functions, finding the window anew on each call.
 */
#include "overlay_window.h"

#include <cmath>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace bf {

GtkWindow* create_overlay_window() {
  GtkWindow* w = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w, "Bannerfly Overlay");
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_keep_above(w, TRUE);
  gtk_window_set_keep_below(w, FALSE);
  gtk_window_set_skip_taskbar_hint(w, TRUE);
  gtk_window_set_skip_pager_hint(w, TRUE);
  gtk_window_set_resizable(w, FALSE);
  // Never take the keyboard from the window the user is typing in.
  gtk_window_set_accept_focus(w, FALSE);
  gtk_window_set_focus_on_map(w, FALSE);
  gtk_widget_set_app_paintable(GTK_WIDGET(w), TRUE);
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(w));
  // The visual has to be chosen before the window is realized below. Without an RGBA visual the
  // window keeps its default one.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
    gtk_widget_set_visual(GTK_WIDGET(w), rgba);
  }
  // Nothing is painted behind the page: the window itself stays clear.
  g_signal_connect(w, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                     // SOURCE replaces the pixels with zero alpha; the default OVER operator would
                     // blend in a transparent colour and change nothing. Returning FALSE lets GTK
                     // go on to draw the child widgets.
                     cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                     cairo_set_source_rgba(cr, 0, 0, 0, 0);
                     cairo_paint(cr);
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_realize(GTK_WIDGET(w));
  return w;
}

void show_overlay_window(GtkWindow* overlay) {
  fit_to_primary_monitor(overlay);
  set_click_through(overlay, true);
  gtk_widget_show_all(GTK_WIDGET(overlay));
}

void fit_to_primary_monitor(GtkWindow* overlay) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(overlay));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  gtk_window_move(overlay, area.x, area.y);
  // A window the user cannot resize takes its size from its size request.
  gtk_widget_set_size_request(GTK_WIDGET(overlay), area.width, area.height);
  gtk_window_resize(overlay, area.width, area.height);
}

void set_click_through(GtkWindow* overlay, bool through) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(overlay));
  // Before the window is realized there is no GdkWindow to shape, and the call does nothing.
  if (!gdk) return;
  if (!through) {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    return;
  }
  const cairo_rectangle_int_t corner{0, 0, 1, 1};
  cairo_region_t* region = cairo_region_create_rectangle(&corner);
  gdk_window_input_shape_combine_region(gdk, region, 0, 0);
  cairo_region_destroy(region);
}

bool running_on_wayland() {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

void set_input_region(GtkWindow* overlay, const std::vector<ClickRect>& rects) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(overlay));
  if (!gdk) return;
  // Keep the one-pixel corner so the region is never empty (an empty input
  // shape means "whole window" to some backends).
  const cairo_rectangle_int_t corner{0, 0, 1, 1};
  cairo_region_t* region = cairo_region_create_rectangle(&corner);
  for (const ClickRect& r : rects) {
    // Negated as a whole, so that NaN sizes, which fail every comparison, are skipped too.
    if (!(r.w > 0 && r.h > 0 && std::isfinite(r.x) && std::isfinite(r.y) &&
          std::isfinite(r.w) && std::isfinite(r.h))) {
      continue;
    }
    // GDK window coordinates are the page's CSS pixels at the window's scale.
    const int x = static_cast<int>(std::floor(r.x)), y = static_cast<int>(std::floor(r.y));
    // Rounds outward, plus one more pixel on the right and bottom: x 10.4 with w 20.2 gives left
    // 10 and right edge ceil(30.6) = 31, so the width is 31 - 10 + 1 = 22.
    const cairo_rectangle_int_t box{x, y, static_cast<int>(std::ceil(r.x + r.w)) - x + 1,
                                    static_cast<int>(std::ceil(r.y + r.h)) - y + 1};
    cairo_region_union_rectangle(region, &box);
  }
  gdk_window_input_shape_combine_region(gdk, region, 0, 0);
  cairo_region_destroy(region);
}

void GtkOverlayWindowOps::fit_to_primary_monitor() {
  // The bf:: prefix is needed: inside the class the member of the same name hides the free
  // function.
  if (GtkWindow* w = lookup_()) bf::fit_to_primary_monitor(w);
}

void GtkOverlayWindowOps::set_click_through(bool through) {
  if (GtkWindow* w = lookup_()) bf::set_click_through(w, through);
}

}  // namespace bf
