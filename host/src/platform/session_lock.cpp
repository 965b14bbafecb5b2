#include "platform/session_lock.h"

#include <utility>

namespace bf {
namespace {

// The session logind gives for "auto": the caller's, or the user's display
// session when the program runs outside of any (started by systemd --user).
BusFlagSource logind_session() {
  return {.name = "org.freedesktop.login1",
          .interface = "org.freedesktop.login1.Session",
          .property = "LockedHint",
          .locate_path = "/org/freedesktop/login1",
          .locate_interface = "org.freedesktop.login1.Manager",
          .locate_method = "GetSession",
          .locate_args = "('auto',)"};
}

BusFlagSource screen_saver(const char* name, const char* path) {
  return {.name = name,
          .path = path,
          .interface = name,
          .getter = "GetActive",
          .signal = "ActiveChanged"};
}

}  // namespace

SessionLock::SessionLock(GDBusConnection* session_bus, std::function<void(bool locked)> changed)
    : changed_(std::move(changed)), cancellable_(g_cancellable_new()) {
  add(session_bus, screen_saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"));
  add(session_bus, screen_saver("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"));

  // Asked without waiting: a machine without a system bus starts as fast.
  // (DBUS_SYSTEM_BUS_ADDRESS, as GIO reads it, is how tests give theirs.)
  g_bus_get(
      G_BUS_TYPE_SYSTEM, cancellable_,
      +[](GObject*, GAsyncResult* result, gpointer self) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, &error);
        // No system bus: nothing tells of a lock but the screen saver.
        if (bus == nullptr) return;
        static_cast<SessionLock*>(self)->add(bus, logind_session());
      },
      this);
}

SessionLock::~SessionLock() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
}

void SessionLock::add(GDBusConnection* bus, BusFlagSource source) {
  flags_.push_back(std::make_unique<BusFlag>(bus, std::move(source), [this] { update(); }));
}

bool SessionLock::locked() const { return locked_; }

void SessionLock::update() {
  bool locked = false;
  for (const auto& flag : flags_) locked = locked || flag->value();
  if (locked == locked_) return;
  locked_ = locked;
  if (changed_) changed_(locked);
}

}  // namespace bf
