// Tells when downloading again is worth it at once: the network came back
// (GIO's network monitor), or the machine woke from sleep (logind's
// PrepareForSleep(false) on the system bus). Either may be missing; the
// other still tells.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace bf {

class WakeWatcher {
 public:
  // `wake` runs on the UI thread with what happened: "network" or "resume".
  explicit WakeWatcher(std::function<void(const std::string& why)> wake);
  ~WakeWatcher();
  WakeWatcher(const WakeWatcher&) = delete;
  WakeWatcher& operator=(const WakeWatcher&) = delete;

 private:
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);
  static void on_connectivity(GObject* monitor, GParamSpec*, gpointer self);
  static void on_system_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_prepare_for_sleep(GDBusConnection*, const char*, const char*, const char*,
                                   const char*, GVariant* parameters, gpointer self);
  // Tells `wake` when the network went from unusable to usable.
  void follow(bool usable);

  std::function<void(const std::string&)> wake_;
  GNetworkMonitor* monitor_ = nullptr;  // the default monitor, not ours to free
  bool usable_ = false;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* system_bus_ = nullptr;
  guint sleep_subscription_ = 0;
};

}  // namespace bf
