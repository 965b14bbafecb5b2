"""While nothing flies the program runs nothing: the overlay page has no
animation and its window gets no repaint, after start-up, after a flight and
after a final alarm;
with a calendar stored, the settings page is not even loaded until it is
first opened; hidden after that, it animates nothing either, while shown it
does."""

import time
import unittest

from harness import DesktopTestCase, FeedServer, ics, utc_stamp, wait_for

QUIET_S = 5  # a stretch without any repaint of the overlay


class Idle(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.desk.record_opened_urls()  # never a browser
        start = int(time.time() + 5 * 3600) * 1000  # the meeting is hours away
        feeds = FeedServer({"/basic.ics": (200, ics(
            f"UID:later\r\nSUMMARY:Riunione\r\nDTSTART:{utc_stamp(start)}\r\n"))})
        self.addCleanup(feeds.close)
        self.desk.write_one_calendar(feeds.url("/basic.ics"), speed_factor=0.7)
        self.desk.start_app()
        self.overlay = self.desk.window("Bannerfly Overlay")
        wait_for(lambda: self.desk.is_mapped(self.overlay), what="the overlay mapped")
        wait_for(lambda: "/basic.ics" in feeds.requests, timeout=60,
                 what="the overlay page's first download")
        self.desk.watch_damage(self.overlay)
        self.elements = {}  # each page's element count at start-up

    def assert_overlay_quiet(self, when):
        """The overlay goes QUIET_S seconds without a repaint (a flight's
        last frames may still come in first)."""
        last = time.monotonic()

        def quiet():
            nonlocal last
            if any(self.desk.is_damage_event(e, self.overlay) for e in self.desk.x_events()):
                last = time.monotonic()
            return time.monotonic() - last >= QUIET_S

        wait_for(quiet, timeout=45, interval=0.1, what=f"no repaint of the overlay {when}")

    def assert_idle(self, when, settings_page=False):
        """Checks the overlay, and the hidden settings page where asked:
        WebKit may suspend a page hidden for long, which then answers no
        report until it is shown."""
        pages = self.desk.page_activity(["overlay", "main"] if settings_page else ["overlay"])
        self.assertEqual(pages["overlay"]["animations"], [], f"overlay animations {when}")
        if settings_page:
            self.assertEqual((pages["main"]["visibility"], pages["main"]["animations"]),
                             ("hidden", []), f"hidden settings page {when}")
        # Every flight takes away all it added.
        self.elements.setdefault("overlay", pages["overlay"]["elements"])
        self.assertEqual(pages["overlay"]["elements"], self.elements["overlay"],
                         f"overlay elements {when}")
        self.assert_overlay_quiet(when)

    def test_nothing_runs_while_idle(self):
        self.assert_idle("after start-up")
        self.assertNotIn("page main ", self.desk.app_output(), "the settings page loaded at start")

        self.assertFalse(self.desk.fly_demo(self.overlay), "the first demonstration is a final alarm")
        self.assert_idle("after a flight")
        # Demonstrations take turns: a flyby, a hover, a final alarm.
        for _ in range(3):
            if self.desk.fly_demo(self.overlay):
                break
        else:
            self.fail("no final alarm among the demonstrations")
        self.assertEqual(self.desk.opened_urls(), "", "the alarm was joined, not dismissed")
        self.assert_idle("after a final alarm")

        # Shown, the settings page animates its scene; closed, it stops again.
        self.desk.action("settings")
        main = self.desk.wait_shown("Bannerfly — Impostazioni")
        wait_for(lambda: self.desk.page_activity(["main"])["main"]["animations"], timeout=30,
                 what="the shown settings page's animations")
        self.assertEqual(self.desk.page_activity(["main"])["main"]["visibility"], "visible")
        self.desk.close_window(main)
        wait_for(lambda: not self.desk.is_mapped(main), what="the settings window hidden")
        wait_for(lambda: self.desk.page_activity(["main"])["main"]["visibility"] == "hidden",
                 timeout=10, what="the settings page told it is hidden")
        self.assert_idle("after the settings window was closed", settings_page=True)


if __name__ == "__main__":
    unittest.main()
