"""A meeting that began while its final alarm went unanswered leaves a desktop
notification, read here from a stand-in notification server on the private
bus: "Riunione iniziata: «{title}» alle HH:MM", whose "Entra" opens the
meeting's link. It comes when the alarm times out; a dismissed alarm leaves
nothing. (One held while the screen is locked: test_missed_call_held.)"""

import time
import unittest

from fake_services import FakeNotifications
from harness import FeedAndLinksTestCase, ics, utc_stamp, wait_for

LINK = "https://meet.google.com/abc-defg-hij"
ALARM_TIMEOUT_S = 120


def meeting(uid, start, title):
    return (f"UID:{uid}\r\nDTSTAMP:{utc_stamp(start * 1000)}\r\n"
            f"DTSTART:{utc_stamp(start * 1000)}\r\nDTEND:{utc_stamp((start + 1800) * 1000)}\r\n"
            f"SUMMARY:{title}\r\nDESCRIPTION:{LINK}\r\n")


class NotificationCase(FeedAndLinksTestCase):
    """A desktop with a stand-in notification server and opened links
    recorded."""

    def setUp(self):
        super().setUp()
        self.bus = self.desk.fake_bus()
        self.notifications = FakeNotifications(self.bus)

    def start(self, *meetings):
        self.feeds.routes["/basic.ics"] = (200, ics(*meetings))
        self.desk.write_one_calendar(self.feeds.url("/basic.ics"), reminders=(1,))
        self.desk.start_app()
        return self.desk.window("Bannerfly Overlay")

    def assert_told(self, start, title):
        """The one notification names the meeting, and its "Entra" joins."""
        shown = wait_for(lambda: self.notifications.shown, timeout=10, what="the notification")
        time.sleep(1)
        self.assertEqual(len(shown), 1, shown)
        starts_at = time.strftime("%H:%M", time.localtime(start))
        self.assertEqual(shown[0]["summary"], f"Riunione iniziata: «{title}» alle {starts_at}")
        buttons = {label: key for key, label in shown[0]["actions"].items() if key != "default"}
        self.assertEqual(list(buttons), ["Entra"])
        self.assertEqual(self.desk.opened_urls(), "")
        self.notifications.invoke(shown[0], buttons["Entra"])
        wait_for(lambda: self.desk.opened_urls() == LINK + "\n", timeout=10,
                 what="the link opened from the notification")


class MissedCall(NotificationCase):
    def test_a_timed_out_alarm_is_told_a_dismissed_one_is_not(self):
        now = time.time()
        # Both final alarms are due at once: the first is dismissed, the
        # second left to time out.
        overlay = self.start(meeting("dismissed", now + 70, "Standup"),
                             meeting("missed", now + 75, "Sprint review"))
        self.desk.dismiss_alarm(overlay, snooze_button=True)
        wait_for(lambda: not self.desk.clickable(overlay), timeout=10, what="the dismissal")
        wait_for(lambda: self.desk.clickable(overlay), timeout=20, what="the second alarm")
        shown_at = time.time()
        self.assertEqual(self.notifications.shown, [])
        wait_for(lambda: not self.desk.clickable(overlay), timeout=ALARM_TIMEOUT_S + 20,
                 interval=1, what="the alarm's time limit")
        self.assertGreater(time.time() - shown_at, ALARM_TIMEOUT_S - 5)
        self.assert_told(now + 75, "Sprint review")


if __name__ == "__main__":
    unittest.main()
