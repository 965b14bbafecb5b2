#include "platform/wayland_probe.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

namespace bf {
namespace {

constexpr const char* kLayerShell = "zwlr_layer_shell_v1";

void on_global(void* found, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, kLayerShell) == 0) *static_cast<bool*>(found) = true;
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kListener{on_global, on_global_remove};

}  // namespace

bool wayland_offers_layer_shell() {
  // Never connects anywhere but the session's own compositor, and never
  // starts one: without WAYLAND_DISPLAY libwayland would try "wayland-0".
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return false;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  bool found = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, &found);
  // One round trip brings every global the compositor announces.
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return found;
}

}  // namespace bf
