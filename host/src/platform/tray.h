// The tray icon and its menu (StatusNotifier through libayatana-appindicator3
// or libappindicator3, whichever the desktop offers, loaded at run time).
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/tray_menu.h"

namespace bf {

// Builds the icon and its menu (tray_menu.h), with no meeting yet. On
// failure returns false and sets *error.
bool create_tray(GtkApplication* app, std::string* error);

// Shows `text` as the first line of the menu, insensitive, and as the
// tooltip; an empty text takes both away again.
void set_tray_notice(const std::string& text);

// Whether the desktop shows tray icons now: a StatusNotifier host is on the
// session bus, or an X11 system tray owns its selection (AppIndicator falls
// back to that one). GNOME without the AppIndicator extension has neither.
bool tray_shown();

// Redraws the menu for the day's agenda; before create_tray, nothing.
void update_tray_menu(const DayAgenda& agenda);

// Runs the entry with this id: "settings", "demo", "quit", "pause" or
// "resume"; others do nothing.
void handle_tray_menu_event(GtkApplication* app, const char* id);

}  // namespace bf
