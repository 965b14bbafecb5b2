// Whether the user's session is locked: logind's LockedHint for this
// session (on the system bus), and the desktop's screen saver on the session
// bus (freedesktop's or GNOME's ActiveChanged). Either one saying "locked"
// counts: where logind is absent, or a locker does not set the hint, the
// screen saver still tells.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/bus_flag.h"

namespace bf {

class SessionLock {
 public:
  // `changed` is called on the main loop when locked() has changed.
  SessionLock(GDBusConnection* session_bus, std::function<void(bool locked)> changed);
  ~SessionLock();
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  bool locked() const;

 private:
  void add(GDBusConnection* bus, BusFlagSource source);
  void update();

  std::function<void(bool)> changed_;
  std::vector<std::unique_ptr<BusFlag>> flags_;
  GCancellable* cancellable_;  // of the connection to logind's bus
  bool locked_ = false;
};

}  // namespace bf
