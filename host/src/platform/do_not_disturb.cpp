/*
 * Folds a GNOME setting and a BusFlag on the notification server into one yes-or-no state. Both
 * sources report to update, which works the state out afresh from the two and calls back only when
 * the result differs.
 */
#include "platform/do_not_disturb.h"

#include <utility>

namespace bf {
namespace {

constexpr const char* kGnomeSchema = "org.gnome.desktop.notifications";
constexpr const char* kShowBanners = "show-banners";

// GSettings aborts the program for a schema or key it cannot find: look first.
GSettings* gnome_notification_settings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  g_autoptr(GSettingsSchema) schema = g_settings_schema_source_lookup(source, kGnomeSchema, TRUE);
  if (schema == nullptr || !g_settings_schema_has_key(schema, kShowBanners)) return nullptr;
  // The settings object keeps its own reference to the schema, so ours can be released on return.
  return g_settings_new_full(schema, nullptr, nullptr);
}

}  // namespace

DoNotDisturb::DoNotDisturb(GDBusConnection* session_bus, std::function<void(bool on)> changed)
    : changed_(std::move(changed)), gnome_(gnome_notification_settings()) {
  if (gnome_ != nullptr) {
    g_signal_connect_swapped(gnome_, "changed::show-banners",
                             G_CALLBACK(+[](DoNotDisturb* self) { self->update(); }), this);
  }
  inhibited_ = std::make_unique<BusFlag>(session_bus,
                                         BusFlagSource{.name = "org.freedesktop.Notifications",
                                                       .path = "/org/freedesktop/Notifications",
                                                       .interface = "org.freedesktop.Notifications",
                                                       .property = "Inhibited"},
                                         [this] { update(); });
  // Sets the starting state without a callback. It must follow the connect above: GSettings emits
  // "changed" for a key only once the key has been read with a handler connected.
  update(false);
}

DoNotDisturb::~DoNotDisturb() {
  if (gnome_ != nullptr) g_object_unref(gnome_);
}

void DoNotDisturb::update(bool tell) {
  const bool gnome_quiet = gnome_ != nullptr && !g_settings_get_boolean(gnome_, kShowBanners);
  // With banners off and Inhibited false the state is on; if Inhibited then turns true, the result
  // is still on and nobody is told.
  const bool on = gnome_quiet || (inhibited_ && inhibited_->value());
  if (on == on_) return;
  on_ = on;
  if (tell && changed_) changed_(on);
}

}  // namespace bf
