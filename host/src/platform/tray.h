// The tray icon and its menu (StatusNotifier through libayatana-appindicator3
// or libappindicator3, whichever the desktop offers, loaded at run time).
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace bf {

// Builds the icon and its three entries. On failure returns false and sets *error.
bool create_tray(GtkApplication* app, std::string* error);

// Shows `text` as the first line of the menu, insensitive, and as the
// tooltip; an empty text takes both away again.
void set_tray_notice(const std::string& text);

// Runs the entry with this id: "settings", "demo" or "quit"; others do nothing.
void handle_tray_menu_event(GtkApplication* app, const char* id);

}  // namespace bf
