// The three global shortcuts, registered with the desktop's portal
// (org.freedesktop.portal.GlobalShortcuts: KDE Plasma 5.27+, GNOME 48+):
// "Entra nella riunione", "Posticipa l'allarme" and "Ignora l'allarme", with
// suggested keys that the desktop may offer the user to change. Nothing is
// grabbed behind the desktop's back: without the portal there are no
// shortcuts, and the commands (bannerfly --join ...) can be bound in the
// desktop's keyboard settings instead.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bf {

struct GlobalShortcut {
  std::string id;  // "join", "snooze", "dismiss": the command it gives
  std::string description;
  std::string preferred_trigger;  // in the notation of the XDG shortcuts specification
};

const std::vector<GlobalShortcut>& global_shortcuts();

class GlobalShortcuts {
 public:
  // `activated(id)` on the main loop for each press of a shortcut, only when
  // the portal (the owner of its name) tells of one in this program's session.
  GlobalShortcuts(GDBusConnection* session_bus, std::string app_id,
                  std::function<void(const std::string& id)> activated);
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

 private:
  enum class Step : std::uint8_t { kNone, kCreating, kListing, kBinding };

  static void on_appeared(GDBusConnection*, const char*, const char* owner, gpointer self);
  static void on_vanished(GDBusConnection*, const char*, gpointer self);
  static void on_response(GDBusConnection*, const char* sender, const char* path, const char*,
                          const char*, GVariant* parameters, gpointer self);
  static void on_activated(GDBusConnection*, const char* sender, const char*, const char*,
                           const char*, GVariant* parameters, gpointer self);
  void forget();
  // Calls a method of the portal that answers through a Request object,
  // whose Response signal goes on with `next`. `args(options)` makes the
  // method's arguments around the options (which already name the Request),
  // ending the builder.
  void request(Step next, const char* method,
               const std::function<GVariant*(GVariantBuilder*)>& args);
  void create_session();
  void bind_unless_bound(GVariant* results);
  void bind();

  GDBusConnection* bus_;
  std::string app_id_;
  std::function<void(const std::string&)> activated_;
  guint watch_ = 0;
  guint responses_ = 0;
  guint activations_ = 0;
  GCancellable* cancellable_ = nullptr;
  std::string owner_;
  std::string session_;          // the session's handle, once created
  std::string pending_request_;  // the Request object whose Response is awaited
  Step step_ = Step::kNone;
  unsigned tokens_ = 0;
};

}  // namespace bf
