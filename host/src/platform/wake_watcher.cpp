#include "platform/wake_watcher.h"

#include <utility>

namespace bf {

namespace {

// A network is usable when it reaches beyond this machine; a captive portal
// or a limited network does not reach the calendars' servers.
bool is_usable(GNetworkMonitor* monitor) {
  return g_network_monitor_get_network_available(monitor) &&
         g_network_monitor_get_connectivity(monitor) == G_NETWORK_CONNECTIVITY_FULL;
}

}  // namespace

WakeWatcher::WakeWatcher(std::function<void(const std::string& why)> wake)
    : wake_(std::move(wake)), cancellable_(g_cancellable_new()) {
  monitor_ = g_network_monitor_get_default();
  usable_ = is_usable(monitor_);
  g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
  g_signal_connect(monitor_, "notify::connectivity", G_CALLBACK(on_connectivity), this);
  g_signal_connect(monitor_, "notify::network-available", G_CALLBACK(on_connectivity), this);
  // Asked without waiting: a machine without a system bus starts as fast.
  g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_, on_system_bus, this);
}

WakeWatcher::~WakeWatcher() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  g_signal_handlers_disconnect_by_data(monitor_, this);
  if (system_bus_ != nullptr) {
    g_dbus_connection_signal_unsubscribe(system_bus_, sleep_subscription_);
    g_object_unref(system_bus_);
  }
}

void WakeWatcher::follow(bool usable) {
  const bool came_back = usable && !usable_;
  usable_ = usable;
  if (came_back) wake_("network");
}

void WakeWatcher::on_network_changed(GNetworkMonitor* monitor, gboolean, gpointer self) {
  static_cast<WakeWatcher*>(self)->follow(is_usable(monitor));
}

void WakeWatcher::on_connectivity(GObject* monitor, GParamSpec*, gpointer self) {
  static_cast<WakeWatcher*>(self)->follow(is_usable(G_NETWORK_MONITOR(monitor)));
}

void WakeWatcher::on_system_bus(GObject*, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    // No system bus (or shutting down): the page's clock check stands in.
    g_error_free(error);
    return;
  }
  auto* watcher = static_cast<WakeWatcher*>(self);
  watcher->system_bus_ = bus;
  // Only logind's own signal: the sender is the name's owner, which the bus
  // checks.
  watcher->sleep_subscription_ = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, self,
      nullptr);
}

void WakeWatcher::on_prepare_for_sleep(GDBusConnection*, const char*, const char*, const char*,
                                       const char*, GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean going_to_sleep = TRUE;
  g_variant_get(parameters, "(b)", &going_to_sleep);
  if (!going_to_sleep) static_cast<WakeWatcher*>(self)->wake_("resume");
}

}  // namespace bf
