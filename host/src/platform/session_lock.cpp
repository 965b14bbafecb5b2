#include "platform/session_lock.h"

#include <cstdlib>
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

  auto connected = +[](GObject*, GAsyncResult* result, gpointer self) {
    g_autoptr(GError) error = nullptr;
    const char* address = std::getenv(kLogindBusVariable);
    g_autoptr(GDBusConnection) bus = address != nullptr
                                         ? g_dbus_connection_new_for_address_finish(result, &error)
                                         : g_bus_get_finish(result, &error);
    // No system bus: nothing tells of a lock but the screen saver.
    if (bus == nullptr) return;
    auto* lock = static_cast<SessionLock*>(self);
    lock->add(bus, logind_session());
  };
  if (const char* address = std::getenv(kLogindBusVariable)) {
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable_, connected, this);
  } else {
    g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_, connected, this);
  }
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
