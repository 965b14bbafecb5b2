#include "overlay/window_system_facts.h"

#include <gio/gio.h>
#include <gtk-layer-shell.h>

#include <cstring>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace bf {
namespace {

// GNOME Shell's version over D-Bus; nullopt where no GNOME Shell answers
// within a second (a bare mutter, another desktop).
std::optional<Version> gnome_shell_version() {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return std::nullopt;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.gnome.Shell", "ShellVersion"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(reply, "(v)", &value);
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return std::nullopt;
  return parse_version(g_variant_get_string(value, nullptr));
}

}  // namespace

WindowSystemFacts window_system_facts(GdkDisplay* display) {
  WindowSystemFacts facts;
  const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
  facts.desktop = desktop ? desktop : "";
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) facts.layer_shell = gtk_layer_is_supported();
#endif
#ifdef GDK_WINDOWING_X11
  // An X display in a session that also has a Wayland display is XWayland
  // (Xwayland 22 names no extension of its own to look for).
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  if (GDK_IS_X11_DISPLAY(display) && wayland && *wayland) {
    facts.xwayland = true;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    if (std::strstr(ServerVendor(x), "X.Org")) {
      facts.xwayland_version = xwayland_version_from_release(VendorRelease(x));
    }
    if (facts.desktop.find("GNOME") != std::string::npos) facts.gnome_shell = gnome_shell_version();
  }
#endif
  return facts;
}

}  // namespace bf
