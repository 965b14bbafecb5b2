"""With "Con «Non disturbare» solo l'allarme finale" ticked, the desktop's
Do Not Disturb keeps crossings off the screen and lets final alarms fly.
GNOME's setting (org.gnome.desktop.notifications show-banners, here in
GSettings' key-file store of the test's home) turns it on and off; then KDE's
notification inhibition (the notification server's Inhibited property, from
a stand-in on the private bus) turns it on again."""

import os
import time
import unittest

from fake_services import FakeNotifications
from harness import DesktopTestCase, FeedServer, ics, utc_stamp, wait_for


class DoNotDisturb(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.feeds = FeedServer()
        self.addCleanup(self.feeds.close)
        self.desk.env["GSETTINGS_BACKEND"] = "keyfile"
        self.keyfile = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "glib-2.0", "settings",
                                    "keyfile")
        os.makedirs(os.path.dirname(self.keyfile))
        self.notifications = FakeNotifications(self.desk.fake_bus())

    def show_banners(self, shown):
        with open(self.keyfile + ".new", "w") as f:
            f.write(f"[org/gnome/desktop/notifications]\nshow-banners={str(shown).lower()}\n")
        os.replace(self.keyfile + ".new", self.keyfile)

    def test_only_final_alarms_fly_while_the_desktop_asks_for_quiet(self):
        self.show_banners(False)
        # The 2-minute crossing is due at once, the final alarm a minute later.
        start = time.time() + 118
        self.feeds.routes["/basic.ics"] = (200, ics(
            f"UID:dnd-1\r\nDTSTART:{utc_stamp(start * 1000)}\r\n"
            f"DTEND:{utc_stamp((start + 1800) * 1000)}\r\nSUMMARY:Sprint review\r\n"))
        self.desk.write_one_calendar(self.feeds.url("/basic.ics"), reminders=(2, 1),
                                     dndFinalOnly=True)
        self.desk.start_app()
        overlay = self.desk.window("Bannerfly Overlay")
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            self.assertEqual(self.desk.clickable(overlay), [], "a crossing flew in Do Not Disturb")
            time.sleep(0.2)

        self.show_banners(True)
        wait_for(lambda: "do not disturb off" in self.desk.app_output(), timeout=10,
                 what="GNOME's Do Not Disturb ending")
        wait_for(lambda: self.desk.clickable(overlay), timeout=10, what="the crossing")
        self.desk.screenshot("dnd-crossing-after")
        wait_for(lambda: not self.desk.clickable(overlay), timeout=20, what="the crossing's end")

        self.notifications.set_inhibited(True)
        wait_for(lambda: self.desk.app_output().count("do not disturb on") == 1, timeout=10,
                 what="KDE's notification inhibition")
        wait_for(lambda: self.desk.clickable(overlay), timeout=start - 60 - time.time() + 15,
                 what="the final alarm")
        self.assertGreaterEqual(time.time(), start - 60)
        time.sleep(2.5)
        self.desk.screenshot("dnd-final-alarm")


if __name__ == "__main__":
    unittest.main()
