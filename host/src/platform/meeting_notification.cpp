/*
 * Sends a notification for a started meeting and opens its link when the notification is clicked.
 * The notification carries only its own id as the action's target; the link stays in this process,
 * in sent_links(), where the action looks it up. After a restart the map is empty, so older
 * notifications open nothing.
 */
#include "platform/meeting_notification.h"

#include <map>

#include "bridge/permissions.h"
#include "platform/opener.h"

namespace bf {
namespace {

constexpr const char* kAction = "open-meeting";
// Kept for the notifications of the last days at most; older ones lose their
// button's link rather than the program growing for ever.
constexpr std::size_t kLinksKept = 200;

// The links of the notifications sent, by notification id.
std::map<std::string, std::string>& sent_links() {
  static auto* links = new std::map<std::string, std::string>();
  return *links;
}

// Sending again under the same id replaces the earlier notification.
std::string notification_id(const StartedMeeting& meeting) { return "started-" + meeting.id; }

}  // namespace

std::string meeting_started_text(const StartedMeeting& meeting) {
  return "Riunione iniziata: «" + meeting.title + "» alle " + meeting.time;
}

void add_meeting_notification_action(GApplication* app) {
  GSimpleAction* action = g_simple_action_new(kAction, G_VARIANT_TYPE_STRING);
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* target, gpointer) {
                     auto it = sent_links().find(g_variant_get_string(target, nullptr));
                     // An unknown id does nothing, and the URL is checked at the click, not when
                     // it is stored.
                     if (it != sent_links().end() && is_openable_url(it->second)) {
                       launch_with_default_handler(it->second);
                     }
                   }),
                   nullptr);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
  // The action map holds its own reference.
  g_object_unref(action);
}

void send_meeting_started(GApplication* app, const StartedMeeting& meeting) {
  const std::string id = notification_id(meeting);
  g_autoptr(GNotification) notification = g_notification_new(meeting_started_text(meeting).c_str());
  g_notification_set_priority(notification, G_NOTIFICATION_PRIORITY_HIGH);
  if (!meeting.link.empty()) {
    // At 200 links the whole map is emptied before the new one goes in, so it never holds more.
    if (sent_links().size() >= kLinksKept) sent_links().clear();
    sent_links()[id] = meeting.link;
    // The action is added under its bare name; notifications address it with the "app." prefix.
    const std::string action = std::string("app.") + kAction;
    g_notification_add_button_with_target(notification, "Entra", action.c_str(), "s", id.c_str());
    g_notification_set_default_action_and_target(notification, action.c_str(), "s", id.c_str());
  }
  g_application_send_notification(app, id.c_str(), notification);
}

}  // namespace bf
