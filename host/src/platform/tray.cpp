#include "platform/tray.h"

#include <dlfcn.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstddef>
#include <string>

#include "bridge/permissions.h"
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

// The tooltip while nothing is wrong.
constexpr const char* kTooltip = "Bannerfly — le tue call in arrivo";

// What set_tray_notice changes: the indicator's tooltip, and the menu's
// first line while there is something to say.
struct TrayNotice {
  IndicatorApi* api = nullptr;
  GObject* indicator = nullptr;
  std::string text;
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

// AppIndicator takes icons by name or by file: the built-in icon is written
// to the user's runtime directory.
bool write_icon_file(std::string* path, std::string* error) {
  gchar* dir =
      g_build_filename(g_get_user_runtime_dir(), std::string(kIdentifier).c_str(), nullptr);
  g_mkdir_with_parents(dir, 0700);
  gchar* file = g_build_filename(dir, "tray-icon.png", nullptr);
  GError* gerror = nullptr;
  const bool ok = g_file_set_contents_full(file, reinterpret_cast<const char*>(kIconPng),
                                           static_cast<gssize>(kIconPngSize),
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
  if (!write_icon_file(&icon_path, error)) return false;

  GObject* indicator = api.create("main-tray", icon_path.c_str(), kCategoryApplicationStatus);
  if (!indicator) {
    *error = "the tray icon could not be created";
    return false;
  }
  api.set_icon_full(indicator, icon_path.c_str(), std::string(kProductName).c_str());
  // StatusNotifier hosts show the title as the icon's tooltip.
  api.set_title(indicator, kTooltip);
  // The indicator opens this menu on a left click as on a right click.
  api.set_menu(indicator, GTK_MENU(menu));
  api.set_status(indicator, kStatusActive);
  // The indicator lives as long as the process: its reference is kept.
  notice.api = &api;
  notice.indicator = indicator;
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
  if (notice.indicator)
    notice.api->set_title(notice.indicator, text.empty() ? kTooltip : text.c_str());
}

void update_tray_menu(const DayAgenda& agenda) {
  tray_menu().agenda = agenda;
  if (tray_menu().menu != nullptr) fill_menu();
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
