// Whether the desktop's calendar service is on the session bus. Its source
// registry is started by D-Bus activation; a registry object made on a bus
// without the service comes up empty instead of failing, so the service is
// started (or found running) first, by name.
#pragma once

#include <gio/gio.h>

namespace bf {

// The registry's bus name in Evolution Data Server 3.x.
inline constexpr const char* kSourceRegistryService = "org.gnome.evolution.dataserver.Sources5";

// Starts the registry's service, or finds it running; fails when the bus
// cannot start it (no such service installed) or there is no session bus.
// `done` gets the outcome on the thread-default main context.
void start_registry_service(GCancellable* cancellable, GAsyncReadyCallback done, gpointer data);
bool start_registry_service_finish(GAsyncResult* result, GError** error);

// The same, blocking (for the command-line tool).
bool start_registry_service_sync(GError** error);

}  // namespace bf
