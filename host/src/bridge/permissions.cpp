#include "bridge/permissions.h"

#include <algorithm>
#include <array>

#include "ical/meeting_link.h"

namespace bf {

namespace {

// The host's own commands, open to both windows.
constexpr auto kHostCommands = std::to_array<std::string_view>(
    {"fetch_ical", "set_click_rects", "set_flight_active", "set_view_band", "parse_events",
     "set_day_agenda", "get_day_agenda", "list_desktop_calendars", "read_desktop_calendar"});

// The host's commands of the overlay page alone: the scheduler's memory, the
// downloads that keep a copy of each calendar's feed, the desktop's state,
// the notification of a missed start, the answers to the keyboard's alarm
// commands, and which desktop calendars it reads.
constexpr auto kOverlayCommands = std::to_array<std::string_view>(
    {"save_scheduler_state", "load_scheduler_state", "refresh_feed", "kept_feeds", "desktop_state",
     "notify_meeting_started", "alarm_command_done", "keep_desktop_calendars"});

// The operations of the window shell and its facilities granted to both
// windows. Anything not listed here is refused (creating, closing, moving or
// resizing a window, always-on-top, click-through...).
constexpr auto kGranted = std::to_array<std::string_view>(
    {// application information
     "app.version", "app.name", "app.shell_version", "app.identifier", "app.bundle_type",
     "app.register_listener", "app.remove_listener", "app.supports_multiple_windows",
     // page events
     "event.emit", "event.emit_to", "event.listen", "event.unlisten",
     // window queries
     "window.get_all_windows", "window.scale_factor", "window.inner_position",
     "window.outer_position", "window.inner_size", "window.outer_size", "window.is_fullscreen",
     "window.is_minimized", "window.is_maximized", "window.is_focused", "window.is_decorated",
     "window.is_resizable", "window.is_maximizable", "window.is_minimizable", "window.is_closable",
     "window.is_visible", "window.is_enabled", "window.is_always_on_top", "window.title",
     "window.theme", "window.current_monitor", "window.primary_monitor",
     "window.monitor_from_point", "window.available_monitors", "window.cursor_position",
     "window.activity_name", "window.scene_identifier",
     // window actions
     "window.show", "window.hide", "window.set_focus", "window.internal_toggle_maximize",
     // web views
     "webview.get_all_webviews", "webview.webview_position", "webview.webview_size",
     "webview.internal_toggle_devtools",
     // images
     "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
     // paths
     "path.basename", "path.dirname", "path.extname", "path.is_absolute", "path.join",
     "path.normalize", "path.resolve", "path.resolve_directory",
     // resources
     "resources.close",
     // the store
     "store.load", "store.get_store", "store.get", "store.set", "store.has", "store.delete",
     "store.clear", "store.reset", "store.keys", "store.values", "store.entries", "store.length",
     "store.reload", "store.save",
     // the opener (open_url further limited by its URL patterns)
     "opener.open_url", "opener.reveal_item_in_dir",
     // launch at login
     "autostart.enable", "autostart.disable", "autostart.is_enabled"});

// Facilities whose every operation is granted.
constexpr auto kGrantedFacilities = std::to_array<std::string_view>({"menu.", "tray."});

// The URLs a page may open: each pattern is a literal prefix followed by "*",
// and the meeting links of the services that find_meeting_link knows, drawn
// from its own table so that the two cannot differ.
constexpr auto kOpenableUrlPrefixes =
    std::to_array<std::string_view>({"mailto:", "tel:", "http://", "https://"});

template <size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether the page was served from the embedded assets: our scheme and host,
// exactly ("bannerfly://app/..." but not "bannerfly://app.other/...").
bool is_app_page(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_openable_url_arg(const CommandArgs& args) {
  try {
    return is_openable_url(args.string("url"));
  } catch (const ArgsError&) {
    return false;  // no URL, or not a string: nothing to match
  }
}

bool is_granted(std::string_view operation) {
  return contains(kGranted, operation) ||
         std::any_of(kGrantedFacilities.begin(), kGrantedFacilities.end(),
                     [&](std::string_view prefix) {
                       return operation.starts_with(prefix) && operation.size() > prefix.size();
                     });
}

}  // namespace

bool is_openable_url(std::string_view url) {
  return is_meeting_link(url) ||
         std::any_of(kOpenableUrlPrefixes.begin(), kOpenableUrlPrefixes.end(),
                     [&](std::string_view prefix) { return url.starts_with(prefix); });
}

bool is_call_allowed(std::string_view page_uri, std::string_view label, bool from_top_frame,
                     std::string_view operation, const CommandArgs& args, std::string* why) {
  auto refuse = [&](std::string text) {
    if (why != nullptr) *why = std::move(text);
    return false;
  };
  const std::string not_allowed = "command " + std::string(operation) + " not allowed";
  if (!from_top_frame || !is_app_page(page_uri) || (label != "main" && label != "overlay")) {
    return refuse(not_allowed);
  }
  if (contains(kHostCommands, operation)) return true;
  if (contains(kOverlayCommands, operation)) return label == "overlay" || refuse(not_allowed);
  if (!is_granted(operation)) return refuse(not_allowed);
  if (operation == "opener.open_url" && !is_openable_url_arg(args)) {
    return refuse(not_allowed + " for this URL");
  }
  return true;
}

}  // namespace bf
