#include "overlay/overlay_window.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "overlay/input_shape.h"
#include "overlay/view_band.h"

namespace bf {
namespace {

// Under XWayland the Wayland compositor, not the X server, decides which
// window a click goes to, and it may not follow the X input shape: mutter 43
// takes the shape when the window is mapped, not a later change, and after a
// move or resize request it lets the whole window take clicks; Weston gives
// every X11 window its whole area. There the overlay is mapped only while a
// flight is on, so that an idle overlay can never take a click. An X display
// in a session that also has a Wayland display is XWayland (Xwayland 22
// names no extension of its own to look for).
bool on_xwayland(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  return GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget)) && wayland && *wayland;
#else
  (void)widget;
  return false;
#endif
}

// The clickable area last given to the GDK window, kept on it.
constexpr const char* kAreaKey = "bf-clickable-area";

}  // namespace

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
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
    gtk_widget_set_visual(GTK_WIDGET(w), rgba);
  }
  // Nothing is painted behind the page: the window itself stays clear.
  g_signal_connect(w, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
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
  // The shape is set before the window is first mapped: every compositor
  // takes the shape of a window that is being mapped.
  set_clickable(overlay, {});
  if (!on_xwayland(GTK_WIDGET(overlay))) {
    gtk_widget_show(GTK_WIDGET(overlay));
    return;
  }
  // Unmapped until the first flight, but laid out at its size now, so that
  // the page has its viewport from the start (a window never shown gives its
  // web view no size). It is not mapped and unmapped again at once for that:
  // under mutter's XWayland, a window hidden before its first frame was
  // drawn kept GTK's frame clock frozen for good, about one start in five,
  // and then the web view never drew again: every later flight froze.
  int width = 0;
  int height = 0;
  gtk_widget_get_size_request(GTK_WIDGET(overlay), &width, &height);
  if (width <= 0 || height <= 0) return;  // no monitor to fit: the first map sizes it
  GtkAllocation area{0, 0, width, height};
  gtk_widget_size_allocate(GTK_WIDGET(overlay), &area);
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
  if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(overlay))) {
    gtk_widget_set_margin_top(view, 0);
    gtk_widget_set_margin_bottom(view, 0);
  }
}

// Every frame WebKit draws costs in proportion to the view's area, in the
// web process (compositing, read-back) and again in the window system
// (upload, compositing of the window): a flight that crosses a band of the
// screen draws into a view of that band's size, in a window that stays
// whole so that its placement and input shape do not change.
void set_view_band(GtkWindow* overlay, double top, double height) {
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(overlay));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(overlay));
  if (!view || !gdk) return;
  const ViewMargins margins = view_band_margins(top, height, gdk_window_get_height(gdk));
  gtk_widget_set_margin_top(view, margins.top);
  gtk_widget_set_margin_bottom(view, margins.bottom);
}

void set_clickable(GtkWindow* overlay, const std::vector<ClickRect>& rects) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(overlay));
  if (!gdk) return;
  cairo_region_t* region = cairo_region_create();
  for (const PixelRect& r :
       clickable_area(rects, gdk_window_get_width(gdk), gdk_window_get_height(gdk))) {
    const cairo_rectangle_int_t box{r.x, r.y, r.w, r.h};
    cairo_region_union_rectangle(region, &box);
  }
  auto* previous = static_cast<cairo_region_t*>(g_object_get_data(G_OBJECT(gdk), kAreaKey));
  // The page reports its rectangles about eight times a second: an area
  // that did not change is not sent again. Click-through always is, so the
  // end of every flight shows as one input-shape change to X clients.
  if (!rects.empty() && previous && cairo_region_equal(previous, region)) {
    cairo_region_destroy(region);
    return;
  }
  gdk_window_input_shape_combine_region(gdk, region, 0, 0);
  g_object_set_data_full(G_OBJECT(gdk), kAreaKey, region,
                         reinterpret_cast<GDestroyNotify>(cairo_region_destroy));
}

void GtkOverlayWindowOps::fit_to_primary_monitor() {
  if (GtkWindow* w = lookup_()) bf::fit_to_primary_monitor(w);
}

void GtkOverlayWindowOps::set_view_band(double top, double height) {
  if (GtkWindow* w = lookup_()) bf::set_view_band(w, top, height);
}

void GtkOverlayWindowOps::set_clickable(const std::vector<ClickRect>& rects) {
  if (GtkWindow* w = lookup_()) bf::set_clickable(w, rects);
}

void GtkOverlayWindowOps::show_for_flight() {
  GtkWindow* w = lookup_();
  if (w && on_xwayland(GTK_WIDGET(w))) gtk_widget_show(GTK_WIDGET(w));
}

void GtkOverlayWindowOps::hide_between_flights() {
  GtkWindow* w = lookup_();
  if (w && on_xwayland(GTK_WIDGET(w))) gtk_widget_hide(GTK_WIDGET(w));
}

}  // namespace bf
