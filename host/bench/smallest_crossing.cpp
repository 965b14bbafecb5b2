// The smallest WebKitGTK program of a crossing, the yardstick of the
// program's own drawing costs (scripts/bench-crossing runs both): one
// undecorated, app-paintable RGBA window of 1600x900 at the screen's corner
// with one web view of a transparent background, whose page moves a saucer
// and a banner across at 30 frames/s with requestAnimationFrame, crossing
// after crossing. It shows nothing until it gets SIGUSR1, so that it can be
// measured idle first. WebKit's environment variables choose its renderer;
// it sets none itself.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 900;

constexpr const char* kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><style>
  html, body { margin: 0; background: transparent; overflow: hidden; }
  #convoy { position: fixed; top: 120px; left: 0; display: none; align-items: center;
            gap: 16px; will-change: transform; }
  #saucer { font-size: 96px; filter: drop-shadow(0 0 12px #7cf); }
  #banner { font: bold 28px sans-serif; color: #fff; padding: 14px 22px;
            border-radius: 14px; background: rgba(30, 40, 90, 0.85);
            box-shadow: 0 6px 18px rgba(0, 0, 0, 0.35); }
</style></head><body>
<div id="convoy"><div id="saucer">🛸</div><div id="banner">Riunione tra 5 minuti</div></div>
<script>
  const convoy = document.getElementById("convoy");
  const pxPerSecond = 300;
  let startedAt = null, lastFrame = -Infinity;
  function frame(now) {
    requestAnimationFrame(frame);
    if (now - lastFrame < 1000 / 30 - 2) return;  // 30 frames/s
    lastFrame = now;
    const span = innerWidth + convoy.offsetWidth;
    const x = innerWidth - ((now - startedAt) / 1000 * pxPerSecond) % span;
    convoy.style.transform = `translate(${x}px, ${Math.sin(now / 400) * 10}px)`;
  }
  function start() {
    if (startedAt !== null) return;
    convoy.style.display = "flex";
    startedAt = performance.now();
    requestAnimationFrame(frame);
  }
</script></body></html>)html";

gboolean start_crossing(gpointer view) {
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), "start()", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Smallest crossing");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_widget_set_app_paintable(window, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
    gtk_widget_set_visual(window, rgba);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_window_move(GTK_WINDOW(window), 0, 0);

  GtkWidget* view = webkit_web_view_new();
  const GdkRGBA transparent = {0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &transparent);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);

  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGUSR1, start_crossing, view);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
