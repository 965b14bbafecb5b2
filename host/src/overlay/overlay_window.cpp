#include "overlay/overlay_window.h"

#include <gtk-layer-shell.h>

#include <utility>

#include "overlay/input_shape.h"
#include "overlay/monitor_span.h"
#include "overlay/view_band.h"
#include "overlay/window_system_facts.h"
#include "threads/main_loop.h"

namespace bf {
namespace {

// The plan chosen for the overlay at its creation, kept on it.
constexpr const char* kPlanKey = "bf-overlay-plan";
// The clickable area last given to the GDK window, kept on it.
constexpr const char* kAreaKey = "bf-clickable-area";
// How many rows below the monitor's top the window begins while it is cut
// to a crossing's band.
constexpr const char* kTopKey = "bf-window-top";
// The area the window was last fitted over (the primary monitor, or the
// span of every monitor), kept on it for the crossing's band.
constexpr const char* kCoveredKey = "bf-covered-area";

const OverlayPlan& plan_of(GtkWindow* overlay) {
  static const OverlayPlan kNone;
  const auto* plan =
      static_cast<const OverlayPlan*>(g_object_get_data(G_OBJECT(overlay), kPlanKey));
  return plan ? *plan : kNone;
}

int window_top(GtkWindow* overlay) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(overlay), kTopKey));
}

GdkMonitor* primary_monitor(GtkWindow* overlay) {
  return gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(overlay)));
}

const GdkRectangle* covered_area(GtkWindow* overlay) {
  return static_cast<const GdkRectangle*>(g_object_get_data(G_OBJECT(overlay), kCoveredKey));
}

MonitorArea monitor_area(GdkMonitor* monitor, bool primary) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  return {area.x, area.y, area.width, area.height, primary};
}

// A layer surface on the OVERLAY layer over the whole output: drawn above
// full-screen windows too, never moving other surfaces aside, never taking
// the keyboard.
void make_layer_surface(GtkWindow* w) {
  gtk_layer_init_for_window(w);
  gtk_layer_set_namespace(w, "bannerfly-overlay");
  gtk_layer_set_layer(w, GTK_LAYER_SHELL_LAYER_OVERLAY);
  for (const auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT,
                          GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM}) {
    gtk_layer_set_anchor(w, edge, TRUE);
  }
  gtk_layer_set_exclusive_zone(w, 0);
  gtk_layer_set_keyboard_mode(w, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  if (GdkMonitor* monitor = primary_monitor(w)) gtk_layer_set_monitor(w, monitor);
}

// Hands the region to the window system as the window's input shape.
void apply_input_shape(GdkWindow* gdk, const cairo_region_t* region, const OverlayPlan& plan) {
  gdk_window_input_shape_combine_region(gdk, region, 0, 0);
  if (!plan.commit_each_shape) return;
  // The shape reaches the server first; the damaged pixel then makes the
  // next frame a commit of the surface, which carries it.
  gdk_display_sync(gdk_window_get_display(gdk));
  const GdkRectangle pixel{0, 0, 1, 1};
  gdk_window_invalidate_rect(gdk, &pixel, FALSE);
}

// A layer surface takes an input region only once it is mapped: the one
// set before is given again.
gboolean reapply_area_once_mapped(GtkWidget* overlay, GdkEvent*, gpointer) {
  GdkWindow* gdk = gtk_widget_get_window(overlay);
  const auto* area = static_cast<cairo_region_t*>(g_object_get_data(G_OBJECT(gdk), kAreaKey));
  if (area) apply_input_shape(gdk, area, plan_of(GTK_WINDOW(overlay)));
  return FALSE;
}

// Gives the view the whole window, as every flight starts.
void make_view_whole(GtkWindow* overlay) {
  if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(overlay))) {
    gtk_widget_set_margin_top(view, 0);
    gtk_widget_set_margin_bottom(view, 0);
  }
}

// Places the window over rows `top` to `top + height` of the monitor's full
// area, and gives its view the whole window.
void place_over_rows(GtkWindow* overlay, const GdkRectangle& area, int top, int height) {
  make_view_whole(overlay);
  g_object_set_data(G_OBJECT(overlay), kTopKey, GINT_TO_POINTER(top));
  // A layer surface takes its place and size from its anchors.
  if (plan_of(overlay).layer_surface) return;
  gtk_window_move(overlay, area.x, area.y + top);
  // A window the user cannot resize takes its size from its size request.
  gtk_widget_set_size_request(GTK_WIDGET(overlay), area.width, height);
  gtk_window_resize(overlay, area.width, height);
}

// Fits the window over `area` (screen coordinates), its view whole.
void cover(GtkWindow* overlay, const GdkRectangle& area) {
  g_object_set_data_full(G_OBJECT(overlay), kCoveredKey, g_memdup2(&area, sizeof area), g_free);
  place_over_rows(overlay, area, 0, area.height);
}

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
  auto* plan =
      new OverlayPlan(plan_overlay(window_system_facts(gtk_widget_get_display(GTK_WIDGET(w)))));
  g_object_set_data_full(
      G_OBJECT(w), kPlanKey, plan, +[](gpointer p) { delete static_cast<OverlayPlan*>(p); });
  if (plan->layer_surface) {
    make_layer_surface(w);
    g_signal_connect(w, "map-event", G_CALLBACK(reapply_area_once_mapped), nullptr);
  }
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
  // Click-through from its creation, long before it is first mapped (every
  // compositor takes the shape of a window that is being mapped): other
  // clients see the window, by its title, as soon as it is realized, and X's
  // default input shape is the whole window.
  set_clickable(w, {});
  return w;
}

void show_overlay_window(GtkWindow* overlay) {
  fit_to_primary_monitor(overlay);
  if (!plan_of(overlay).mapped_only_in_flight) {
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
  GdkMonitor* monitor = primary_monitor(overlay);
  if (!monitor) {
    // GDK on Wayland names no primary monitor: a layer surface is sized by
    // its anchors, and its view must still lose the last crossing's band.
    make_view_whole(overlay);
    return;
  }
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  cover(overlay, area);
}

// The monitors are read afresh at every flight, so that one plugged in or
// removed since is followed.
std::vector<ScreenRect> fit_to_all_monitors(GtkWindow* overlay) {
  GdkMonitor* primary = primary_monitor(overlay);
  std::vector<MonitorArea> monitors;
  if (plan_of(overlay).layer_surface) {
    // A layer surface belongs to one output: the primary one.
    if (primary) monitors.push_back(monitor_area(primary, true));
  } else {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(overlay));
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      monitors.push_back(monitor_area(monitor, monitor == primary));
    }
  }
  const MonitorSpan span = span_monitors(monitors);
  if (span.screens.empty()) {
    make_view_whole(overlay);
    return {};
  }
  cover(overlay, {span.bounds.x, span.bounds.y, span.bounds.w, span.bounds.h});
  return span.screens;
}

// Every frame WebKit draws costs in proportion to the view's area, in the
// web process (compositing, read-back) and again in the window system
// (upload, compositing of the window): a flight that crosses a band of the
// screen draws into a view of that band's size. The window stays whole, so
// that its placement and input shape do not change, unless the compositor
// lets the whole window take clicks: then the window itself is cut to the
// band, with one move and resize.
void set_view_band(GtkWindow* overlay, double top, double height) {
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(overlay));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(overlay));
  if (!view || !gdk) return;
  if (plan_of(overlay).band_window) {
    const GdkRectangle* covered = covered_area(overlay);
    if (!covered) return;
    const GdkRectangle area = *covered;
    const ViewMargins rows = view_band_margins(top, height, area.height);
    // Moved and resized while unmapped: mutter shows nothing more of a
    // mapped X window resized under it (it waits for a frame that GTK
    // never draws), while a window mapped at its new size draws at once.
    const bool shown = gtk_widget_get_visible(GTK_WIDGET(overlay));
    if (shown) gtk_widget_hide(GTK_WIDGET(overlay));
    place_over_rows(overlay, area, rows.top, area.height - rows.top - rows.bottom);
    if (shown) gtk_widget_show(GTK_WIDGET(overlay));
    return;
  }
  const ViewMargins margins = view_band_margins(top, height, gdk_window_get_height(gdk));
  gtk_widget_set_margin_top(view, margins.top);
  gtk_widget_set_margin_bottom(view, margins.bottom);
}

void rest_view(GtkWindow* overlay) {
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(overlay));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(overlay));
  if (!view || plan_of(overlay).band_window || height <= 1) return;
  gtk_widget_set_margin_top(view, 0);
  gtk_widget_set_margin_bottom(view, height - 1);
}

void rest_view_once_sized(GtkWindow* overlay, std::shared_ptr<const OverlayState> state) {
  using Held = std::shared_ptr<const OverlayState>;
  g_signal_connect_data(
      overlay, "size-allocate",
      G_CALLBACK(+[](GtkWidget* widget, GdkRectangle* area, gpointer held) {
        if (area->height <= 1) return;
        // Not from inside the allocation: the margins take effect with the
        // next one. A flight begun meanwhile keeps its view.
        post_to_main_loop(
            [window = std::shared_ptr<GtkWidget>(GTK_WIDGET(g_object_ref(widget)), g_object_unref),
             state = *static_cast<Held*>(held)] {
              if (!state->flight_active.load()) rest_view(GTK_WINDOW(window.get()));
            });
        g_signal_handlers_disconnect_by_data(widget, held);
      }),
      new Held(std::move(state)),
      +[](gpointer held, GClosure*) { delete static_cast<Held*>(held); }, G_CONNECT_DEFAULT);
}

void set_clickable(GtkWindow* overlay, const std::vector<ClickRect>& rects) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(overlay));
  if (!gdk) return;
  const OverlayPlan& plan = plan_of(overlay);
  cairo_region_t* region = cairo_region_create();
  // An X window keeps its top-left pixel: an empty input shape means "the
  // whole window" to some window systems. An empty Wayland input region
  // means none of it.
  if (!plan.layer_surface) {
    const cairo_rectangle_int_t corner{0, 0, 1, 1};
    cairo_region_union_rectangle(region, &corner);
  }
  for (const PixelRect& r : clickable_area(rects, gdk_window_get_width(gdk),
                                           gdk_window_get_height(gdk), window_top(overlay))) {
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
  apply_input_shape(gdk, region, plan);
  g_object_set_data_full(G_OBJECT(gdk), kAreaKey, region,
                         reinterpret_cast<GDestroyNotify>(cairo_region_destroy));
}

void GtkOverlayWindowOps::fit_to_primary_monitor() {
  if (GtkWindow* w = lookup_()) bf::fit_to_primary_monitor(w);
}

std::vector<ScreenRect> GtkOverlayWindowOps::fit_to_all_monitors() {
  GtkWindow* w = lookup_();
  return w ? bf::fit_to_all_monitors(w) : std::vector<ScreenRect>{};
}

void GtkOverlayWindowOps::set_view_band(double top, double height) {
  if (GtkWindow* w = lookup_()) bf::set_view_band(w, top, height);
}

void GtkOverlayWindowOps::rest_view() {
  if (GtkWindow* w = lookup_()) bf::rest_view(w);
}

void GtkOverlayWindowOps::set_clickable(const std::vector<ClickRect>& rects) {
  if (GtkWindow* w = lookup_()) bf::set_clickable(w, rects);
}

void GtkOverlayWindowOps::show_for_flight() {
  GtkWindow* w = lookup_();
  if (w && plan_of(w).mapped_only_in_flight) gtk_widget_show(GTK_WIDGET(w));
}

void GtkOverlayWindowOps::hide_between_flights() {
  GtkWindow* w = lookup_();
  if (w && plan_of(w).mapped_only_in_flight) gtk_widget_hide(GTK_WIDGET(w));
}

}  // namespace bf
