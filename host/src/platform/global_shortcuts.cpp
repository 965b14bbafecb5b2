/*
 * Registers the application's shortcuts with the desktop portal through a chain of asynchronous
 * D-Bus calls. When the portal's name gets an owner, on_appeared sends the application id, then
 * create_session starts a session; its Response leads to a listing, and the listing's Response to
 * a bind if a shortcut is missing. One Request is awaited at a time, with step_ and
 * pending_request_ saying which. forget() takes everything back to the start when the owner
 * changes, vanishes or this object dies. Key presses come separately, as Activated signals, and
 * reach the callback through on_activated.
 */
#include "platform/global_shortcuts.h"

#include <algorithm>
#include <set>
#include <utility>

namespace bf {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";

// The Request object the portal makes for a call of ours named `token`.
std::string request_path(const char* unique_name, const std::string& token) {
  // A unique name of ":1.42" and the token "bannerfly1" give
  // "/org/freedesktop/portal/desktop/request/1_42/bannerfly1": the colon goes and dots become
  // underscores, since an object path allows neither.
  std::string sender = unique_name[0] == ':' ? unique_name + 1 : unique_name;
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// Returns a floating variant, which the g_variant_new call in bind() takes over, so nobody unrefs
// it by hand.
GVariant* shortcut_list() {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const GlobalShortcut& shortcut : global_shortcuts()) {
    GVariantBuilder info;
    g_variant_builder_init(&info, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&info, "{sv}", "description",
                          g_variant_new_string(shortcut.description.c_str()));
    g_variant_builder_add(&info, "{sv}", "preferred_trigger",
                          g_variant_new_string(shortcut.preferred_trigger.c_str()));
    // Adding &info for the a{sv} part also ends that builder, so it needs no clearing and each
    // pass starts a new one.
    g_variant_builder_add(&list, "(sa{sv})", shortcut.id.c_str(), &info);
  }
  return g_variant_builder_end(&list);
}

}  // namespace

const std::vector<GlobalShortcut>& global_shortcuts() {
  // Never deleted, so the reference stays valid until the process ends, even while static objects
  // are being destroyed.
  static const auto* shortcuts = new std::vector<GlobalShortcut>{
      {"join", "Entra nella riunione", "CTRL+ALT+E"},
      {"snooze", "Posticipa l'allarme", "CTRL+ALT+P"},
      {"dismiss", "Ignora l'allarme", "CTRL+ALT+I"},
  };
  return *shortcuts;
}

GlobalShortcuts::GlobalShortcuts(GDBusConnection* session_bus, std::string app_id,
                                 std::function<void(const std::string& id)> activated)
    : bus_(G_DBUS_CONNECTION(g_object_ref(session_bus))),
      app_id_(std::move(app_id)),
      activated_(std::move(activated)) {
  // The watch reports the present state too, so a portal that is already running leads to
  // on_appeared without a change of owner. It holds a bare `this`, which is why the destructor
  // must end it.
  watch_ = g_bus_watch_name_on_connection(bus_, kPortal, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared,
                                          on_vanished, this, nullptr);
}

GlobalShortcuts::~GlobalShortcuts() {
  // The watch goes first, so that no new owner can start the chain again after forget(); the bus
  // goes last, because forget() still unsubscribes on it.
  g_bus_unwatch_name(watch_);
  forget();
  g_object_unref(bus_);
}

// May be called in any state, also twice in a row: on_appeared calls it before anything has been
// set up. tokens_ is left alone, so a token is not used again after the portal restarts.
void GlobalShortcuts::forget() {
  if (cancellable_ != nullptr) {
    // Cancelled calls still run their callbacks later, perhaps after this object is gone. They end
    // with G_IO_ERROR_CANCELLED, and the callbacks return on it before they touch `self`.
    g_cancellable_cancel(cancellable_);
    g_clear_object(&cancellable_);
  }
  // GIO gives no subscription the id 0, so 0 stands for "not subscribed".
  for (guint* id : {&responses_, &activations_}) {
    if (*id != 0) g_dbus_connection_signal_unsubscribe(bus_, *id);
    *id = 0;
  }
  owner_.clear();
  session_.clear();
  pending_request_.clear();
  step_ = Step::kNone;
}

// `owner` is the portal's unique bus name. A restarted portal has another one and knows nothing of
// the old session, so all state is dropped before the chain begins again.
void GlobalShortcuts::on_appeared(GDBusConnection*, const char*, const char* owner, gpointer self) {
  auto* shortcuts = static_cast<GlobalShortcuts*>(self);
  shortcuts->forget();
  shortcuts->owner_ = owner;
  shortcuts->cancellable_ = g_cancellable_new();
  // Tells a portal of 1.19 or later which application a program outside of
  // any sandbox is; an older one does not know the call, which changes
  // nothing. It must come before the other calls.
  g_dbus_connection_call(
      shortcuts->bus_, owner, kPortalPath, "org.freedesktop.host.portal.Registry", "Register",
      g_variant_new("(sa{sv})", shortcuts->app_id_.c_str(), nullptr), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, shortcuts->cancellable_,
      +[](GObject* bus, GAsyncResult* result, gpointer self) {
        g_autoptr(GError) error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (reply != nullptr) g_variant_unref(reply);
        // Must stay ahead of the use of `self`, which may be destroyed by then. Any other error
        // still goes on to create_session.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        static_cast<GlobalShortcuts*>(self)->create_session();
      },
      shortcuts);
}

void GlobalShortcuts::on_vanished(GDBusConnection*, const char*, gpointer self) {
  static_cast<GlobalShortcuts*>(self)->forget();
}

// Subscribes before the first request goes out, so that its Response cannot come while nobody
// listens.
void GlobalShortcuts::create_session() {
  // Both signals are matched by the bus on the portal's name and checked
  // again against its owner when they come.
  responses_ = g_dbus_connection_signal_subscribe(
      bus_, kPortal, "org.freedesktop.portal.Request", "Response", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_response, this, nullptr);
  activations_ = g_dbus_connection_signal_subscribe(bus_, kPortal, kShortcuts, "Activated",
                                                    kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                    on_activated, this, nullptr);
  request(Step::kCreating, "CreateSession", [](GVariantBuilder* options) {
    g_variant_builder_add(options, "{sv}", "session_handle_token",
                          g_variant_new_string("bannerfly"));
    return g_variant_new("(a{sv})", options);
  });
}

// `args` is called before this returns, so lambdas passed here may capture what lives only that
// long. The Response is handled later, in on_response.
void GlobalShortcuts::request(Step next, const char* method,
                              const std::function<GVariant*(GVariantBuilder*)>& args) {
  const std::string token = "bannerfly" + std::to_string(++tokens_);
  // Worked out before the call is sent, so that a Response that arrives ahead of the method's own
  // reply is still recognised.
  pending_request_ = request_path(g_dbus_connection_get_unique_name(bus_), token);
  step_ = next;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // Sent to the owner's unique name, the same one the signals are checked against, so calls and
  // answers concern one portal process. A reply that is not "(o)" becomes an error here, which
  // lets the callback unpack it unchecked.
  g_dbus_connection_call(
      bus_, owner_.c_str(), kPortalPath, kShortcuts, method, args(&options), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
      +[](GObject* bus, GAsyncResult* result, gpointer self) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        auto* shortcuts = static_cast<GlobalShortcuts*>(self);
        if (reply == nullptr) {
          // No global shortcuts on this desktop: the commands remain.
          g_message("global shortcuts unavailable: %s", error->message);
          // The chain stops here; it starts again only when the portal's name gets an owner anew.
          shortcuts->step_ = Step::kNone;
          return;
        }
        // An older portal names the Request its own way.
        const char* handle = nullptr;
        g_variant_get(reply, "(&o)", &handle);
        shortcuts->pending_request_ = handle;
      },
      this);
}

void GlobalShortcuts::on_response(GDBusConnection*, const char* sender, const char* path,
                                  const char*, const char*, GVariant* parameters, gpointer self) {
  auto* shortcuts = static_cast<GlobalShortcuts*>(self);
  // The subscription has no path filter, so Responses to other Requests can arrive too. Only the
  // awaited one passes, and its type is checked before it is unpacked.
  if (sender == nullptr || shortcuts->owner_ != sender || shortcuts->pending_request_ != path ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
    return;
  }
  guint32 response = 0;
  g_autoptr(GVariant) results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  // The step is copied and both fields are cleared before the branches below, because request()
  // fills them again for the next step.
  const Step step = shortcuts->step_;
  shortcuts->pending_request_.clear();
  shortcuts->step_ = Step::kNone;
  if (response != 0) {
    // Refused or cancelled by the user: asked again at the next start.
    g_message("global shortcuts not registered (portal response %u)", response);
    return;
  }
  if (step == Step::kCreating) {
    // A string, as the portal's documentation says; an object path, as some send.
    g_autoptr(GVariant) handle = g_variant_lookup_value(results, "session_handle", nullptr);
    // Without a usable handle the chain ends with session_ empty, and on_activated then ignores
    // every signal.
    if (handle == nullptr || !(g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) ||
                               g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH))) {
      return;
    }
    shortcuts->session_ = g_variant_get_string(handle, nullptr);
    shortcuts->request(Step::kListing, "ListShortcuts", [shortcuts](GVariantBuilder* options) {
      return g_variant_new("(oa{sv})", shortcuts->session_.c_str(), options);
    });
  } else if (step == Step::kListing) {
    // A Response to kBinding matches neither branch: nothing follows it, since on_activated needs
    // only session_.
    shortcuts->bind_unless_bound(results);
  }
}

// Asks the desktop to bind the shortcuts only when some of them are not bound
// yet, so that a desktop that asks the user asks once, not at every start.
void GlobalShortcuts::bind_unless_bound(GVariant* results) {
  std::set<std::string> bound;
  g_autoptr(GVariant) listed =
      g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
  // A missing or differently typed list leaves `bound` empty, which leads to a bind.
  if (listed != nullptr) {
    GVariantIter iter;
    g_variant_iter_init(&iter, listed);
    const char* id = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, nullptr)) bound.emplace(id);
  }
  // With "join" and "snooze" listed, "dismiss" is missing and bind() sends the whole list again,
  // not just the missing one. Listed ids that are not ours make no difference.
  const bool all = std::all_of(global_shortcuts().begin(), global_shortcuts().end(),
                               [&](const GlobalShortcut& s) { return bound.contains(s.id); });
  if (!all) bind();
}

void GlobalShortcuts::bind() {
  // The "@" takes the finished list as it is, while the last a{sv} takes the options builder and
  // ends it.
  request(Step::kBinding, "BindShortcuts", [this](GVariantBuilder* options) {
    return g_variant_new("(o@a(sa{sv})sa{sv})", session_.c_str(), shortcut_list(), "", options);
  });
}

void GlobalShortcuts::on_activated(GDBusConnection*, const char* sender, const char*, const char*,
                                   const char*, GVariant* parameters, gpointer self) {
  auto* shortcuts = static_cast<GlobalShortcuts*>(self);
  // session_ is empty until CreateSession has been answered, so earlier signals are dropped.
  if (sender == nullptr || shortcuts->owner_ != sender || shortcuts->session_.empty() ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) {
    return;
  }
  const char* session = nullptr;
  const char* id = nullptr;
  // "&" borrows both strings from `parameters`, so they are valid only during this call; the
  // timestamp and the options are skipped.
  g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
  if (shortcuts->session_ != session) return;
  const bool ours = std::any_of(global_shortcuts().begin(), global_shortcuts().end(),
                                [&](const GlobalShortcut& s) { return s.id == id; });
  // The callback gets only ids from global_shortcuts(), and an empty std::function, which would
  // throw when called, is skipped.
  if (ours && shortcuts->activated_) shortcuts->activated_(id);
}

}  // namespace bf
