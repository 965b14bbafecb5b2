// The application's built-in icon: the tray shows it, both windows carry it.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace bf {

// A new reference to the 32 x 32 icon, decoded from the PNG compiled in.
GdkPixbuf* app_icon();

}  // namespace bf
