/*
 * Decodes the embedded PNG on the first call and shares that one pixbuf; a failed decode is
 * remembered too, so later calls return nullptr again.
 */
#include "platform/icon.h"

#include <cstddef>

namespace bf {

extern const unsigned char kIconPng[];
extern const std::size_t kIconPngSize;

GdkPixbuf* app_icon() {
  static GdkPixbuf* icon = [] {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GdkPixbuf* pixbuf = nullptr;
    if (loader && gdk_pixbuf_loader_write(loader, kIconPng, kIconPngSize, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // Takes a reference of its own, as the loader's goes with it below.
      pixbuf = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    }
    if (loader) g_object_unref(loader);
    return pixbuf;
  }();
  return icon ? GDK_PIXBUF(g_object_ref(icon)) : nullptr;
}

}  // namespace bf
