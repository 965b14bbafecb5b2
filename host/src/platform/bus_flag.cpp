/*
 * Follows one boolean that a D-Bus service publishes, for as long as the service's name has an
 * owner. The name watch drives it: on_appeared notes the owner and settles the object's path,
 * follow subscribes to the signal and then reads the current value, and on_vanished drops all of
 * that and falls back to false. Replies and signals both end in set, which calls back only when
 * the value differs. The asynchronous calls carry a bare pointer to the object, so they share one
 * cancellable, which forget cancels before the owner changes or the object goes.
 */
#include "platform/bus_flag.h"

#include <utility>

namespace bf {
namespace {

constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// The reply of an asynchronous call, or null when it failed; null also when
// the call was cancelled, in which case `self` may be gone and `*alive` is
// false.
GVariant* finish_call(GObject* bus, GAsyncResult* result, bool* alive) {
  g_autoptr(GError) error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  *alive = !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  // The caller owns the reply; both callers hold it in a g_autoptr.
  return reply;
}

}  // namespace

BusFlag::BusFlag(GDBusConnection* bus, BusFlagSource source, std::function<void()> changed)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      source_(std::move(source)),
      changed_(std::move(changed)) {
  // GLib calls one of the two handlers from the main loop once it knows whether the name is owned,
  // so a service that is already running is picked up too.
  watch_ = g_bus_watch_name_on_connection(bus_, source_.name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                          on_appeared, on_vanished, this, nullptr);
}

BusFlag::~BusFlag() {
  // The watch goes first, so that no new owner is announced during teardown. forget still needs
  // bus_ to unsubscribe, so the reference is dropped last.
  g_bus_unwatch_name(watch_);
  forget();
  g_object_unref(bus_);
}

// Ends everything tied to the current owner and may be called when there is nothing to end. It
// leaves value_ alone; resetting that is on_vanished's part.
void BusFlag::forget() {
  if (cancellable_ != nullptr) {
    // Pending calls now finish with G_IO_ERROR_CANCELLED, and their callbacks return without
    // touching the object.
    g_cancellable_cancel(cancellable_);
    g_clear_object(&cancellable_);
  }
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  subscription_ = 0;
  owner_.clear();
  path_.clear();
}

void BusFlag::on_appeared(GDBusConnection*, const char*, const char* owner, gpointer self) {
  auto* flag = static_cast<BusFlag*>(self);
  flag->forget();
  flag->owner_ = owner;
  // One cancellable per owner: a cancelled one stays cancelled and would fail the new owner's
  // calls at once.
  flag->cancellable_ = g_cancellable_new();
  if (!flag->source_.path.empty()) {
    flag->follow(flag->source_.path);
    return;
  }
  g_autoptr(GError) error = nullptr;
  GVariant* args =
      g_variant_parse(nullptr, flag->source_.locate_args.c_str(), nullptr, nullptr, &error);
  if (args == nullptr) return;  // a fixed text of ours: cannot happen
  // Addressed to the unique owner, not the well-known name, so the answer comes from the very
  // process that appeared. GLib turns a reply that is not (o) into an error, so the callback can
  // unpack it without a type check.
  g_dbus_connection_call(
      flag->bus_, owner, flag->source_.locate_path.c_str(), flag->source_.locate_interface.c_str(),
      flag->source_.locate_method.c_str(), args, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
      flag->cancellable_,
      +[](GObject* bus, GAsyncResult* result, gpointer self) {
        bool alive = false;
        g_autoptr(GVariant) reply = finish_call(bus, result, &alive);
        if (!alive || reply == nullptr) return;  // no such object: nothing to follow
        const char* path = nullptr;
        // "&o" only borrows the string from the reply; follow takes a std::string, so the path is
        // copied before the reply is freed.
        g_variant_get(reply, "(&o)", &path);
        static_cast<BusFlag*>(self)->follow(path);
      },
      flag);
}

void BusFlag::on_vanished(GDBusConnection*, const char*, gpointer self) {
  auto* flag = static_cast<BusFlag*>(self);
  flag->forget();
  flag->set(false);
}

void BusFlag::follow(std::string path) {
  path_ = std::move(path);
  // In property mode the subscription is to PropertiesChanged with the interface as first
  // argument, which keeps out changes of the object's other interfaces. In getter mode it is to
  // the service's own signal, with no argument filter.
  const bool by_property = !source_.property.empty();
  // The sender named here is matched by the bus; on_signal checks it again,
  // against the owner, for messages sent straight to this connection.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, source_.name.c_str(), by_property ? kProperties : source_.interface.c_str(),
      by_property ? "PropertiesChanged" : source_.signal.c_str(), path_.c_str(),
      by_property ? source_.interface.c_str() : nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this,
      nullptr);
  // Read only after subscribing: in the other order, a change between the two would be missed.
  read();
}

void BusFlag::read() {
  const bool by_property = !source_.property.empty();
  GVariant* args = by_property
                       ? g_variant_new("(ss)", source_.interface.c_str(), source_.property.c_str())
                       : nullptr;
  g_dbus_connection_call(
      bus_, owner_.c_str(), path_.c_str(), by_property ? kProperties : source_.interface.c_str(),
      by_property ? "Get" : source_.getter.c_str(), args, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      cancellable_,
      +[](GObject* bus, GAsyncResult* result, gpointer self) {
        bool alive = false;
        g_autoptr(GVariant) reply = finish_call(bus, result, &alive);
        if (!alive) return;
        bool value = false;
        // Properties.Get wraps its value in a variant, as in (<true>,), while a getter answers
        // plainly, as in (true,). Both shapes are unpacked here.
        if (reply != nullptr && g_variant_n_children(reply) == 1) {
          g_autoptr(GVariant) child = g_variant_get_child_value(reply, 0);
          if (g_variant_is_of_type(child, G_VARIANT_TYPE_VARIANT)) {
            g_autoptr(GVariant) inner = g_variant_get_variant(child);
            value =
                g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
          } else {
            value =
                g_variant_is_of_type(child, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(child);
          }
        }
        // A failed call or an answer of another type arrives here as false; only a cancelled one
        // leaves the value as it was.
        static_cast<BusFlag*>(self)->set(value);
      },
      this);
}

void BusFlag::on_signal(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                        GVariant* parameters, gpointer self) {
  auto* flag = static_cast<BusFlag*>(self);
  // A signal's sender is a unique name, so it is compared with owner_ and not with source_.name.
  if (flag->owner_.empty() || sender == nullptr || flag->owner_ != sender) return;
  if (flag->source_.property.empty()) {
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
      // g_variant_get writes a gboolean, which is an int; a bool would be too small for it.
      gboolean value = FALSE;
      g_variant_get(parameters, "(b)", &value);
      flag->set(value != FALSE);
    }
    return;
  }
  // The three parts are the interface, the changed properties with their values, and the names of
  // properties that changed without a value. The check must come before the children are taken by
  // index.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  g_autoptr(GVariant) changed = g_variant_get_child_value(parameters, 1);
  g_autoptr(GVariant) value =
      g_variant_lookup_value(changed, flag->source_.property.c_str(), G_VARIANT_TYPE_BOOLEAN);
  if (value != nullptr) {
    flag->set(g_variant_get_boolean(value) != FALSE);
    return;
  }
  g_autoptr(GVariant) invalidated = g_variant_get_child_value(parameters, 2);
  // The array is ours to free, but its strings belong to `invalidated`, which is declared first
  // and so outlives it.
  g_autofree const char** names = g_variant_get_strv(invalidated, nullptr);
  for (const char** name = names; *name != nullptr; ++name) {
    // An invalidated property comes without its new value, so it has to be asked for again.
    if (flag->source_.property == *name) flag->read();
  }
}

void BusFlag::set(bool value) {
  if (value == value_) return;
  // Stored before the callback runs, so that value() already gives the new state inside it.
  value_ = value;
  if (changed_) changed_();
}

}  // namespace bf
