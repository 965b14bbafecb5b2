// One yes-or-no fact that a desktop service publishes on D-Bus (the session
// is locked, the screen saver is on, notifications are inhibited), followed
// for as long as the service is there. Only signals from the current owner
// of the service's name count: anyone on a bus may send a signal that looks
// like the service's.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace bf {

struct BusFlagSource {
  std::string name{};          // the service's well-known name
  std::string path{};          // the object that holds the fact; empty: found with `locate`
  std::string interface = {};  // of the property, or of the getter and the signal
  // Either a property (read with Properties.Get, followed through
  // PropertiesChanged), or a getter method and a signal that both carry (b).
  std::string property{};
  std::string getter{};
  std::string signal{};
  // How to find `path` when it is not fixed: a method of the service's
  // `locate_path` object that answers (o), given `locate_args` (a tuple
  // text, e.g. "('auto',)").
  std::string locate_path{};
  std::string locate_interface{};
  std::string locate_method{};
  std::string locate_args{};
};

class BusFlag {
 public:
  // `changed` is called on the main loop whenever the value may have
  // changed. Holds a reference to `bus`.
  BusFlag(GDBusConnection* bus, BusFlagSource source, std::function<void()> changed);
  ~BusFlag();
  BusFlag(const BusFlag&) = delete;
  BusFlag& operator=(const BusFlag&) = delete;

  // False while the service is absent or has not answered.
  bool value() const { return value_; }

 private:
  static void on_appeared(GDBusConnection*, const char*, const char* owner, gpointer self);
  static void on_vanished(GDBusConnection*, const char*, gpointer self);
  static void on_signal(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                        GVariant* parameters, gpointer self);
  void follow(std::string path);
  void read();
  void set(bool value);
  void forget();

  GDBusConnection* bus_;
  BusFlagSource source_;
  std::function<void()> changed_;
  GCancellable* cancellable_ = nullptr;  // of the calls to the current owner
  guint watch_ = 0;
  guint subscription_ = 0;
  std::string owner_{};  // the name's unique owner, empty while absent
  std::string path_{};
  bool value_ = false;
};

}  // namespace bf
