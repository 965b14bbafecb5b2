#include "app/remote_command.h"

#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace bf {
namespace {

bool instance_runs(GDBusConnection* bus, const std::string& app_id) {
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", app_id.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  gboolean has_owner = FALSE;
  if (reply != nullptr) g_variant_get(reply, "(b)", &has_owner);
  return has_owner != FALSE;
}

}  // namespace

int send_to_running_instance(int argc, char** argv, std::string_view app_id) {
  const std::string id(app_id);
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr || !instance_runs(bus, id)) {
    std::fprintf(stderr, "bannerfly: Bannerfly non è in esecuzione: avvialo, poi riprova.\n");
    return 1;
  }
  // A launcher never takes the name: if the instance ended meanwhile, the
  // call fails (exit status 1) instead of starting a second program here.
  g_autoptr(GApplication) app = g_application_new(
      id.c_str(), static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                 G_APPLICATION_IS_LAUNCHER));
  return g_application_run(app, argc, argv);
}

}  // namespace bf
