// Whether the desktop's "Do Not Disturb" is on: GNOME's setting
// org.gnome.desktop.notifications show-banners (off means on), and the
// notification server's Inhibited property, which KDE Plasma's sets while
// notifications are inhibited. Either one counts.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>

#include "platform/bus_flag.h"

namespace bf {

class DoNotDisturb {
 public:
  // `changed` is called on the main loop when on() has changed.
  DoNotDisturb(GDBusConnection* session_bus, std::function<void(bool on)> changed);
  ~DoNotDisturb();
  DoNotDisturb(const DoNotDisturb&) = delete;
  DoNotDisturb& operator=(const DoNotDisturb&) = delete;

  bool on() const { return on_; }

 private:
  // Reads both sources again; tells `changed` of a change when `tell`.
  void update(bool tell = true);

  std::function<void(bool)> changed_;
  GSettings* gnome_ = nullptr;  // null where GNOME's schema is not installed
  std::unique_ptr<BusFlag> inhibited_;
  bool on_ = false;
};

}  // namespace bf
