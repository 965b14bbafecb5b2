/*
 * Asks the session bus to start the registry's service by name, either through callbacks or
 * blocking. The callback path gets the bus and then makes the call, with one GTask carrying the
 * outcome: its reference passes from step to step, and the callback that settles it also drops it.
 */
#include "desktop_calendars/registry_service.h"

namespace bf {
namespace {

// The variant is floating: the call it is handed to takes it over, so it is built anew for each
// call and not freed here.
GVariant* start_arguments() { return g_variant_new("(su)", kSourceRegistryService, 0U); }

// Takes over the caller's reference to `task`; the callback below releases it on success and on
// failure alike.
void call_start(GDBusConnection* bus, GTask* task) {
  g_dbus_connection_call(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "StartServiceByName", start_arguments(), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      g_task_get_cancellable(task),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GTask* task = G_TASK(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply != nullptr) {
          // The reply tells a fresh start from a service already running; both count as success,
          // so its number is not read.
          g_variant_unref(reply);
          g_task_return_boolean(task, TRUE);
        } else {
          g_dbus_error_strip_remote_error(error);
          g_task_return_error(task, error);
        }
        g_object_unref(task);
      },
      task);
}

}  // namespace

void start_registry_service(GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
  GTask* task = g_task_new(nullptr, cancellable, done, data);
  g_bus_get(
      G_BUS_TYPE_SESSION, cancellable,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        GTask* task = G_TASK(data);
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        if (bus == nullptr) {
          g_task_return_error(task, error);
          g_object_unref(task);
          return;
        }
        call_start(bus, task);
        // The pending call holds its own reference to the connection, so this one can go at once.
        g_object_unref(bus);
      },
      task);
}

bool start_registry_service_finish(GAsyncResult* result, GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error) != FALSE;
}

bool start_registry_service_sync(GError** error) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "StartServiceByName", start_arguments(), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, error);
  g_object_unref(bus);
  if (reply == nullptr) {
    // A caller may pass a null `error`, hence the check before the message is stripped of its
    // D-Bus prefix.
    if (error != nullptr && *error != nullptr) g_dbus_error_strip_remote_error(*error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace bf
