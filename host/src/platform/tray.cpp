#include "platform/tray.h"

#include <dlfcn.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstddef>
#include <optional>
#include <string>

#include "bridge/permissions.h"
#include "platform/icon.h"
#include "platform/identity.h"
#include "platform/opener.h"

namespace bf {

extern const unsigned char kIconPng[];
extern const std::size_t kIconPngSize;

namespace {

// The few AppIndicator calls we need, resolved from whichever library exists.
struct IndicatorApi {
  GObject* (*create)(const char* id, const char* icon_name, int category) = nullptr;
  void (*set_status)(GObject*, int) = nullptr;
  void (*set_menu)(GObject*, GtkMenu*) = nullptr;
  void (*set_icon_full)(GObject*, const char* icon, const char* description) = nullptr;
  void (*set_title)(GObject*, const char*) = nullptr;
};

// What set_tray_notice changes: the indicator's tooltip, and the menu's
// first line while there is something to say; the icon files, the plain one
// and the paused variant.
struct TrayNotice {
  IndicatorApi* api = nullptr;
  GObject* indicator = nullptr;
  std::string text;
  std::string icon_path;
  std::string paused_icon_path;
  std::optional<bool> paused_shown;  // which icon the indicator has
};
TrayNotice notice;

constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

bool load_indicator_api(IndicatorApi* api, std::string* error) {
  void* lib = nullptr;
  for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
    lib = dlopen(name, RTLD_NOW | RTLD_GLOBAL);
    if (lib) break;
  }
  if (!lib) {
    *error = "neither libayatana-appindicator3 nor libappindicator3 could be loaded";
    return false;
  }
  const auto bind = [lib](auto& fn, const char* symbol) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, symbol));
    return fn != nullptr;
  };
  if (!bind(api->create, "app_indicator_new") ||
      !bind(api->set_status, "app_indicator_set_status") ||
      !bind(api->set_menu, "app_indicator_set_menu") ||
      !bind(api->set_icon_full, "app_indicator_set_icon_full") ||
      !bind(api->set_title, "app_indicator_set_title")) {
    *error = "the AppIndicator library lacks a required function";
    return false;
  }
  return true;
}

// AppIndicator takes icons by name or by file: the icons are written to the
// user's runtime directory.
bool write_icon_file(const char* name, const char* bytes, gsize size, std::string* path,
                     std::string* error) {
  gchar* dir =
      g_build_filename(g_get_user_runtime_dir(), std::string(kIdentifier).c_str(), nullptr);
  g_mkdir_with_parents(dir, 0700);
  gchar* file = g_build_filename(dir, name, nullptr);
  GError* gerror = nullptr;
  const bool ok = g_file_set_contents_full(file, bytes, static_cast<gssize>(size),
                                           G_FILE_SET_CONTENTS_CONSISTENT, 0600, &gerror);
  if (ok) {
    *path = file;
  } else {
    *error = std::string("cannot write the tray icon: ") + gerror->message;
    g_error_free(gerror);
  }
  g_free(file);
  g_free(dir);
  return ok;
}

// The icon while reminders are paused: the same picture in grey, with a
// pause sign in its lower right corner, so that it reads at tray size.
bool write_paused_icon_file(std::string* path, std::string* error) {
  g_autoptr(GdkPixbuf) icon = app_icon();
  if (!icon) {
    *error = "the built-in icon cannot be read";
    return false;
  }
  const int size = gdk_pixbuf_get_width(icon);
  g_autoptr(GdkPixbuf) grey = gdk_pixbuf_copy(icon);
  gdk_pixbuf_saturate_and_pixelate(icon, grey, 0.0F, FALSE);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, gdk_pixbuf_get_height(icon));
  cairo_t* cr = cairo_create(surface);
  gdk_cairo_set_source_pixbuf(cr, grey, 0, 0);
  cairo_paint_with_alpha(cr, 0.75);
  const double r = size * 0.24;
  const double cx = size - r - size * 0.02;
  const double cy = gdk_pixbuf_get_height(icon) - r - size * 0.02;
  cairo_arc(cr, cx, cy, r, 0, 2 * G_PI);
  cairo_set_source_rgb(cr, 0.96, 0.72, 0.25);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_set_line_width(cr, size * 0.03);
  cairo_stroke(cr);
  const double bar_w = r * 0.3;
  const double bar_h = r * 1.0;
  cairo_rectangle(cr, cx - bar_w * 1.5, cy - bar_h / 2, bar_w, bar_h);
  cairo_rectangle(cr, cx + bar_w * 0.5, cy - bar_h / 2, bar_w, bar_h);
  cairo_fill(cr);
  cairo_destroy(cr);
  g_autoptr(GdkPixbuf) paused =
      gdk_pixbuf_get_from_surface(surface, 0, 0, size, gdk_pixbuf_get_height(icon));
  cairo_surface_destroy(surface);
  g_autofree gchar* png = nullptr;
  gsize png_size = 0;
  if (!paused || !gdk_pixbuf_save_to_buffer(paused, &png, &png_size, "png", nullptr, nullptr)) {
    *error = "the paused tray icon cannot be drawn";
    return false;
  }
  return write_icon_file("tray-icon-paused.png", png, png_size, path, error);
}

// The tooltip and the icon say what the menu says: a warning, the pause,
// the next meeting.
void show_state(const DayAgenda& agenda) {
  if (!notice.indicator) return;
  notice.api->set_title(notice.indicator, tray_tooltip(agenda, notice.text).c_str());
  const bool paused = !agenda.paused_until.empty();
  if (notice.paused_shown == paused) return;
  notice.paused_shown = paused;
  const std::string description =
      std::string(kProductName) + (paused ? " — promemoria in pausa" : "");
  notice.api->set_icon_full(notice.indicator,
                            (paused ? notice.paused_icon_path : notice.icon_path).c_str(),
                            description.c_str());
}

// The menu and the application its entries act on, once create_tray made
// them, and the day's agenda the menu shows.
struct TrayMenu {
  GtkApplication* app = nullptr;
  GtkWidget* menu = nullptr;
  DayAgenda agenda;
};

TrayMenu& tray_menu() {
  static TrayMenu menu;
  return menu;
}

// A meeting's entry opens its link (checked again as the opener checks a
// page's call); "Non ricordare più" hands its series to the overlay page
// (the application's "silence-series"); the others run their id.
void on_activate(GtkMenuItem* item, gpointer app) {
  const auto* link = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "bf-link"));
  if (link != nullptr) {
    if (is_openable_url(link)) launch_with_default_handler(link);
    return;
  }
  const auto* series = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "bf-series"));
  if (series != nullptr) {
    g_action_group_activate_action(G_ACTION_GROUP(app), "silence-series",
                                   g_variant_new_string(series));
    return;
  }
  handle_tray_menu_event(GTK_APPLICATION(app),
                         static_cast<const char*>(g_object_get_data(G_OBJECT(item), "bf-id")));
}

GtkWidget* menu_widget(GtkApplication* app, const TrayMenuItem& item) {
  if (item.separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
  gtk_widget_set_sensitive(widget, item.sensitive ? TRUE : FALSE);
  if (!item.submenu.empty()) {
    GtkWidget* submenu = gtk_menu_new();
    for (const TrayMenuItem& child : item.submenu) {
      gtk_menu_shell_append(GTK_MENU_SHELL(submenu), menu_widget(app, child));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    return widget;
  }
  g_object_set_data_full(G_OBJECT(widget), "bf-id", g_strdup(item.id.c_str()), g_free);
  if (!item.link.empty()) {
    g_object_set_data_full(G_OBJECT(widget), "bf-link", g_strdup(item.link.c_str()), g_free);
  }
  if (!item.series.empty()) {
    g_object_set_data_full(G_OBJECT(widget), "bf-series", g_strdup(item.series.c_str()), g_free);
  }
  if (!item.tooltip.empty()) {
    gtk_widget_set_tooltip_text(widget, item.tooltip.c_str());
    // Menus in the tray travel over D-Bus without tooltips; an accessible
    // name other than the label travels as the entry's description.
    atk_object_set_name(gtk_widget_get_accessible(widget),
                        (item.label + ": " + item.tooltip).c_str());
  }
  g_signal_connect(widget, "activate", G_CALLBACK(on_activate), app);
  return widget;
}

// Builds the menu anew: the notice first, insensitive, when there is one.
void fill_menu() {
  const TrayMenu& tray = tray_menu();
  gtk_container_foreach(
      GTK_CONTAINER(tray.menu), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); },
      nullptr);
  if (!notice.text.empty()) {
    GtkWidget* line = gtk_menu_item_new_with_label(notice.text.c_str());
    gtk_widget_set_sensitive(line, FALSE);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray.menu), line);
  }
  for (const TrayMenuItem& item : tray_menu_items(tray.agenda)) {
    gtk_menu_shell_append(GTK_MENU_SHELL(tray.menu), menu_widget(tray.app, item));
  }
  gtk_widget_show_all(tray.menu);
}

}  // namespace

bool create_tray(GtkApplication* app, std::string* error) {
  static IndicatorApi api;
  if (!load_indicator_api(&api, error)) return false;

  GtkWidget* menu = gtk_menu_new();
  tray_menu() = {app, menu, {}};
  fill_menu();

  std::string icon_path;
  std::string paused_icon_path;
  if (!write_icon_file("tray-icon.png", reinterpret_cast<const char*>(kIconPng), kIconPngSize,
                       &icon_path, error) ||
      !write_paused_icon_file(&paused_icon_path, error)) {
    return false;
  }

  GObject* indicator = api.create("main-tray", icon_path.c_str(), kCategoryApplicationStatus);
  if (!indicator) {
    *error = "the tray icon could not be created";
    return false;
  }
  // The indicator opens this menu on a left click as on a right click.
  api.set_menu(indicator, GTK_MENU(menu));
  api.set_status(indicator, kStatusActive);
  // The indicator lives as long as the process: its reference is kept.
  // StatusNotifier hosts show its title as the icon's tooltip.
  notice.api = &api;
  notice.indicator = indicator;
  notice.icon_path = icon_path;
  notice.paused_icon_path = paused_icon_path;
  show_state(tray_menu().agenda);
  return true;
}

bool tray_shown() {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply, "(b)", &owned);
    if (owned) return true;
  }
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    g_autofree char* name =
        g_strdup_printf("_NET_SYSTEM_TRAY_S%d",
                        gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display)));
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display),
                              gdk_x11_get_xatom_by_name_for_display(display, name)) != None;
  }
#endif
  return false;
}

void set_tray_notice(const std::string& text) {
  notice.text = text;
  if (tray_menu().menu != nullptr) fill_menu();
  show_state(tray_menu().agenda);
}

void update_tray_menu(const DayAgenda& agenda) {
  tray_menu().agenda = agenda;
  if (tray_menu().menu != nullptr) fill_menu();
  show_state(agenda);
}

void handle_tray_menu_event(GtkApplication* app, const char* id) {
  const std::string_view entry = id ? id : "";
  if (entry == "settings" || entry == "demo" || entry == "quit") {
    g_action_group_activate_action(G_ACTION_GROUP(app), id, nullptr);
  } else if (entry == "pause" || entry == "resume") {
    g_action_group_activate_action(
        G_ACTION_GROUP(app), entry == "pause" ? "pause-reminders" : "resume-reminders", nullptr);
  }
}

}  // namespace bf
