"""A final alarm held while the screen is locked until more than 10 minutes
after its meeting's start never flies: at the unlock a notification, read
from a stand-in notification server on the private bus, tells of the
meeting instead, and its "Entra" opens the link. The screen saver (a
stand-in too) tells of the lock. It takes those 10 minutes to see, nearly
all of them with nothing on screen."""

import time
import unittest

from fake_services import FakeScreenSaver
from test_missed_call import NotificationCase, meeting

HELD_LATEST_S = 600


class MissedWhileLocked(NotificationCase):
    def test_an_alarm_held_past_ten_minutes_is_told_instead(self):
        saver = FakeScreenSaver(self.bus)
        saver.set_active(True)
        start = time.time() + 70
        overlay = self.start(meeting("held", start, "Sprint review"))
        # Held from its time, one minute before the start, until the screen
        # saver ends more than 10 minutes after the start.
        while time.time() < start + HELD_LATEST_S + 5:
            self.assertEqual(self.desk.clickable(overlay), [], "something flew while locked")
            time.sleep(1)
        self.assertEqual(self.notifications.shown, [])
        saver.set_active(False)
        self.assert_told(start, "Sprint review")
        self.assertEqual(self.desk.clickable(overlay), [])

if __name__ == "__main__":
    unittest.main()
