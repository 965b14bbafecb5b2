"""The tray icon says what the menu says, read over D-Bus as a tray host
reads it: its tooltip (the item's title) names the next meeting, then the
pause, and its icon turns to the paused variant while reminders are paused.
Launch at login follows XDG_CONFIG_HOME: an entry left in ~/.config/autostart
by an older version is moved there, its bytes unchanged."""

import os
import re
import time
import unittest

from harness import DesktopTestCase, FeedServer, ics, utc_stamp, wait_for

ENTRY_NAME = "Bannerfly.desktop"


class TrayState(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.feeds = FeedServer()
        self.addCleanup(self.feeds.close)

    def icon(self):
        return re.search(r"<'([^']*)'>", self.desk.tray_property("IconName")).group(1)

    def title(self):
        return re.search(r"<'([^']*)'>", self.desk.tray_title()).group(1)

    def test_tooltip_and_icon_follow_the_next_meeting_and_the_pause(self):
        now = time.time()
        start = now + 20 * 60
        if time.localtime(start).tm_mday != time.localtime(now).tm_mday:
            self.skipTest("the meeting would fall tomorrow, outside the day's list")
        self.feeds.routes["/basic.ics"] = (200, ics(
            f"UID:standup@test\r\nDTSTAMP:{utc_stamp(now * 1000)}\r\n"
            f"DTSTART:{utc_stamp(start * 1000)}\r\nDTEND:{utc_stamp((start + 900) * 1000)}\r\n"
            "SUMMARY:Standup\r\nLOCATION:https://us02web.zoom.us/j/123456789\r\n"))
        self.desk.write_one_calendar(self.feeds.url("/basic.ics"), reminders=(1,))
        self.desk.start_app()
        self.desk.wait_for_tray()

        at = time.strftime("%H:%M", time.localtime(start))
        wait_for(lambda: self.title() == f"Prossima: {at} «Standup»", timeout=45,
                 what="the next meeting in the tooltip")
        plain = self.icon()
        self.assertTrue(plain.endswith("/tray-icon.png"), plain)
        # The meeting's submenu names the service, as its card does.
        standup = next(e for e in self.desk.tray_menu() if e[1] == f"{at} «Standup»")
        self.assertEqual([c[1] for c in standup[3]][0], "Entra in Zoom")

        self.desk.action("pause-reminders")
        wait_for(lambda: re.fullmatch(r"⏸ Promemoria in pausa fino alle \d\d:\d\d", self.title()),
                 timeout=15, what="the pause in the tooltip")
        paused = self.icon()
        self.assertTrue(paused.endswith("/tray-icon-paused.png"), paused)
        self.assertTrue(os.path.getsize(paused) > 0)

        self.desk.action("resume-reminders")
        wait_for(lambda: self.title() == f"Prossima: {at} «Standup»", timeout=15,
                 what="the next meeting back in the tooltip")
        self.assertEqual(self.icon(), plain)


class LaunchAtLogin(DesktopTestCase):
    def test_an_old_entry_moves_to_xdg_config_home(self):
        config = os.path.join(self.desk.tmp, "config-elsewhere")
        self.desk.env["XDG_CONFIG_HOME"] = config
        legacy = os.path.join(self.desk.home, ".config", "autostart", ENTRY_NAME)
        os.makedirs(os.path.dirname(legacy))
        # As an older build wrote it, for another path: moved as it is.
        old = ("[Desktop Entry]\nType=Application\nVersion=1.0\nName=Bannerfly\n"
               "Comment=Bannerflystartup script\nExec=/opt/old/bannerfly \n"
               "StartupNotify=false\nTerminal=false").encode()
        with open(legacy, "wb") as f:
            f.write(old)
        self.desk.write_one_calendar("http://127.0.0.1:9/basic.ics")
        self.desk.start_app()
        moved = os.path.join(config, "autostart", ENTRY_NAME)
        wait_for(lambda: os.path.exists(moved), timeout=20, what="the entry in XDG_CONFIG_HOME")
        with open(moved, "rb") as f:
            self.assertEqual(f.read(), old)
        self.assertFalse(os.path.exists(legacy))


if __name__ == "__main__":
    unittest.main()
