"""While the screen is locked nothing flies: a stand-in for logind on the
private bus (given to the program as its system bus) locks the session, a
crossing due meanwhile is dropped and the final alarm flies at the unlock.
Where only the screen saver tells, its ActiveChanged holds the alarm the
same way."""

import time
import unittest

from fake_services import FakeLogind, FakeScreenSaver
from harness import FeedAndLinksTestCase, ics, utc_stamp, wait_for

LINK = "https://meet.google.com/abc-defg-hij"


def meeting(start, uid="away-1"):
    return ics(f"UID:{uid}\r\nDTSTAMP:{utc_stamp(start * 1000)}\r\n"
               f"DTSTART:{utc_stamp(start * 1000)}\r\nDTEND:{utc_stamp((start + 1800) * 1000)}\r\n"
               f"SUMMARY:Sprint review\r\nDESCRIPTION:{LINK}\r\n")


class Away(FeedAndLinksTestCase):
    def setUp(self):
        super().setUp()
        self.bus = self.desk.fake_bus()

    def never_clickable(self, overlay, seconds):
        """Fails if anything takes clicks on the overlay within `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertEqual(self.desk.clickable(overlay), [], "something flew while locked")
            time.sleep(0.2)

    def test_alarm_held_while_locked_flies_at_the_unlock(self):
        # The private session bus stands in for the system bus too.
        self.desk.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.desk.env["DBUS_SESSION_BUS_ADDRESS"]
        logind = FakeLogind(self.bus)
        logind.set_locked(True)
        # The 2-minute crossing is due at once, the final alarm a minute later.
        start = time.time() + 118
        self.feeds.routes["/basic.ics"] = (200, meeting(start))
        self.desk.write_one_calendar(self.feeds.url("/basic.ics"), reminders=(2, 1))
        self.desk.start_app()
        overlay = self.desk.window("Bannerfly Overlay")
        wait_for(lambda: logind.asked, timeout=20, what="the program's question to logind")
        self.assertEqual(logind.asked, ["auto"])

        self.never_clickable(overlay, start - 60 + 8 - time.time())
        self.assertEqual(self.desk.app_output().count("session "), 1)  # locked from the start
        logind.set_locked(False)
        unlocked = time.time()
        wait_for(lambda: self.desk.clickable(overlay), timeout=10, what="the held final alarm")
        print(f"the held alarm took clicks {time.time() - unlocked:.1f} s after the unlock")
        self.assertIn("session unlocked", self.desk.app_output())
        time.sleep(1)
        self.desk.screenshot("away-held-alarm")
        # The crossing fell due while locked: it never flies.
        self.desk.dismiss_alarm(overlay)
        self.never_clickable(overlay, 8)

    def test_screen_saver_holds_the_alarm_until_it_ends(self):
        saver = FakeScreenSaver(self.bus)
        saver.set_active(True)
        start = time.time() + 70
        self.feeds.routes["/basic.ics"] = (200, meeting(start))
        self.desk.write_one_calendar(self.feeds.url("/basic.ics"), reminders=(1,))
        self.desk.start_app()
        overlay = self.desk.window("Bannerfly Overlay")
        self.never_clickable(overlay, 15)
        self.assertIn("session locked", self.desk.app_output())
        saver.set_active(False)
        wait_for(lambda: self.desk.clickable(overlay), timeout=10, what="the held final alarm")


if __name__ == "__main__":
    unittest.main()
