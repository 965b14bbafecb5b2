// The desktop notification of a meeting that began while its final alarm went
// unanswered: "Riunione iniziata: «{title}» alle HH:MM", with the button
// "Entra" when the meeting has a link. Sent with GNotification, so it stays in
// the desktop's notification list where the desktop keeps one.
#pragma once

#include <gio/gio.h>

#include <string>

namespace bf {

struct StartedMeeting {
  std::string id;  // the meeting's id: one notification per meeting
  std::string title;
  std::string time;  // its start, "HH:MM"
  std::string link;  // empty without one
};

// The notification's title.
std::string meeting_started_text(const StartedMeeting& meeting);

// Adds the action "open-meeting" to `app`, which the notifications' button
// activates. Its target names a notification sent here; only the links of
// those are opened (any program on the session bus may activate an action).
void add_meeting_notification_action(GApplication* app);

void send_meeting_started(GApplication* app, const StartedMeeting& meeting);

}  // namespace bf
