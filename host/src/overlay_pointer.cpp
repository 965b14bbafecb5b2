/*
 * Lets a thread other than the UI thread read the pointer and switch click-through, by queueing
 * the GTK work on the main loop. A query blocks until its callback has answered, while a switch is
 * queued and returns at once. Both look the window up inside the callback, so an overlay that is
 * gone by then is seen as null.
 */
#include "overlay_pointer.h"

#include <future>

#include "overlay_window.h"

namespace bf {
namespace {

PointerQuery query_on_ui_thread(GtkWindow* overlay) {
  PointerQuery q;
  if (!overlay) return q;
  q.overlay_exists = true;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(overlay));
  if (gdk) q.scale = gdk_window_get_scale_factor(gdk);

  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(overlay));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer) {
    double x = 0, y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    // GDK reports application pixels; cursor and window origin are both multiplied by the scale,
    // so they compare directly: at scale 2, x = 100.5 becomes 201.
    q.cursor = std::make_pair(x * q.scale, y * q.scale);
  }
  if (gdk) {
    int x = 0, y = 0;
    gdk_window_get_root_origin(gdk, &x, &y);
    q.window_origin = {x * q.scale, y * q.scale};
  }
  return q;
}

class GtkHitTestWindow : public HitTestWindow {
 public:
  GtkHitTestWindow(std::function<GtkWindow*()> lookup, std::shared_ptr<OverlayState> state)
      : lookup_(std::move(lookup)), state_(std::move(state)) {}

  // Must not run on the UI thread: it would wait for a callback that only that thread can run.
  // `call` lives on this stack, and the wait keeps it there until the callback has set the answer.
  PointerQuery query() override {
    struct Call {
      GtkHitTestWindow* self;
      std::promise<PointerQuery> answer;
    } call{this, {}};
    auto answer = call.answer.get_future();
    // At default priority, like input: a busy redraw must not delay the pointer.
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
      auto* c = static_cast<Call*>(data);
      c->answer.set_value(query_on_ui_thread(c->self->lookup_()));
      return G_SOURCE_REMOVE;
    }, &call, nullptr);
    return answer.get();
  }

  void request_click_through(bool through) override {
    struct Switch {
      GtkHitTestWindow* self;
      bool through;
    };
    // Nobody waits here, so the request is on the heap and the callback frees it on either return.
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
      std::unique_ptr<Switch> s(static_cast<Switch*>(data));
      // A switch to clickable decided just before the flight ended must not
      // leave the idle overlay taking clicks.
      if (!s->through && !s->self->state_->flight_active.load()) return G_SOURCE_REMOVE;
      if (GtkWindow* w = s->self->lookup_()) set_click_through(w, s->through);
      return G_SOURCE_REMOVE;
    }, new Switch{this, through}, nullptr);
  }

 private:
  std::function<GtkWindow*()> lookup_;
  std::shared_ptr<OverlayState> state_;
};

}  // namespace

std::shared_ptr<HitTestWindow> make_gtk_hit_test_window(std::function<GtkWindow*()> lookup,
                                                        std::shared_ptr<OverlayState> state) {
  return std::make_shared<GtkHitTestWindow>(std::move(lookup), std::move(state));
}

}  // namespace bf
