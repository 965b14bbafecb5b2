"""The overlay covers the whole screen but takes clicks only on what a flight
shows as clickable: its input shape follows the UFO's convoy, a click on the
convoy joins the meeting and ends the flight; a click anywhere else, during a flight or after
it, reaches the window below; and while no flight runs the overlay never
becomes clickable, wherever the pointer goes. A final alarm that follows a
crossing in the same running program is whole, its join opens once, and a
click beside its card reaches the window below."""

import time
import unittest

from Xlib import X

from harness import (SCREEN_H, SCREEN_W, ClientBeneath, DesktopTestCase, FeedServer,
                     changed_rows, ics, wait_for)

CLICK_THROUGH = [(0, 0, 1, 1)]  # the one corner pixel a click-through overlay keeps
# The convoy's rectangle covers y 165 at every point of its bob.
ENTRY = (SCREEN_W - 10, 165)  # where the convoy comes on screen
ON_PATH = (300, 165)  # where the convoy passes
OFF_PATH = (640, 450)  # under the convoy's path


class ClickThrough(ClientBeneath, DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.presses = []
        # A window of the test's own under the overlay, the whole screen.
        self.below = self.desk.plain_window(0, 0, SCREEN_W, SCREEN_H, color=0xF4F4F4,
                                            event_mask=X.ButtonPressMask)
        self.desk.record_opened_urls()

    def start(self, routes, speed_factor=1):
        """Serves `routes` as the one calendar's feed and starts the program;
        returns once the overlay covers the screen and the feed is read."""
        feeds = FeedServer()
        feeds.routes = routes  # kept as given: a route table may answer each request anew
        self.addCleanup(feeds.close)
        self.desk.write_one_calendar(feeds.url("/basic.ics"), speed_factor=speed_factor)
        self.desk.start_app()
        self.overlay = self.desk.window("Bannerfly Overlay")
        wait_for(lambda: self.desk.is_mapped(self.overlay), what="the overlay mapped")
        wait_for(lambda: self.desk.geometry(self.overlay) == (0, 0, SCREEN_W, SCREEN_H),
                 what="the overlay covering the screen")
        wait_for(lambda: "/basic.ics" in feeds.requests, timeout=30,
                 what="the overlay's feed download")

    # ------------------------------------------------------------------ helpers
    def shape(self):
        return self.desk.input_shape(self.overlay)

    def takes_clicks_at(self, x, y):
        """Whether the overlay's input shape (the convoy's rectangle during a
        flight) holds the point."""
        return any(rx <= x < rx + rw and ry <= y < ry + rh for rx, ry, rw, rh in self.shape())

    def presses_beneath(self):
        """The button presses the window below has received so far."""
        for e in self.desk.x_events():
            if e.type == X.ButtonPress and e.window.id == self.below.id:
                self.presses.append((e.event_x, e.event_y))
        return self.presses

    def start_demo_flight(self):
        """Asks for a demo flight (the first is a flyby) until the overlay
        takes clicks where the convoy comes in. A request that comes before the page has finished its first feed
        refresh is lost (and does not count), so it is asked for again."""
        self.desk.xdotool("mousemove", *ENTRY)
        for _ in range(4):
            self.desk.action("demo")
            try:
                wait_for(lambda: self.takes_clicks_at(*ENTRY), timeout=8, interval=0.02,
                         what="the convoy coming in under the pointer")
                return
            except AssertionError:
                pass
        self.fail("no demo flight came under the pointer")

    def assert_never_clickable(self, points, what):
        """Moves the pointer over each point and watches the input shape for
        a while at each (the page reports its rectangles every 120 ms)."""
        for x, y in points:
            self.desk.xdotool("mousemove", x, y)
            until = time.monotonic() + 0.25
            while time.monotonic() < until:
                self.assertEqual(self.shape(), CLICK_THROUGH, f"{what}: pointer at {x},{y}")
                time.sleep(0.02)

    # ------------------------------------------------------------------ test
    def test_only_the_convoy_takes_clicks_and_only_during_a_flight(self):
        self.start({"/basic.ics": (200, ics())}, speed_factor=1.4)  # the slowest crossing offered
        self.assert_never_clickable([ON_PATH, OFF_PATH, (640, 165)], "before any flight")

        self.start_demo_flight()

        # Off the convoy, a click goes to the window below while the flight
        # goes on.
        self.assertFalse(self.takes_clicks_at(*OFF_PATH))
        self.assert_click_reaches_client(*OFF_PATH, "off the convoy")

        # The pointer waiting on the path ahead of the convoy: the overlay
        # takes clicks there when the convoy reaches it.
        self.desk.xdotool("mousemove", *ON_PATH)
        wait_for(lambda: self.takes_clicks_at(*ON_PATH), timeout=20, interval=0.02,
                 what="the overlay taking clicks under the convoy")
        snapshot = self.desk.snapshot()

        # The click lands on the overlay: the demo meeting's link opens and
        # the flight ends, which switches the overlay back to click-through.
        self.assertTrue(self.takes_clicks_at(*ON_PATH), "the convoy passed before the click")
        before = len(self.presses_beneath())
        self.desk.xdotool("click", 1)
        wait_for(lambda: self.desk.opened_urls().endswith("\n"), timeout=10,
                 what="the meeting's link opened")
        self.assertRegex(self.desk.opened_urls(), r"^https://meet\.google\.com/?\n$")
        wait_for(lambda: self.shape() == CLICK_THROUGH, timeout=5, interval=0.02,
                 what="the overlay click-through after the click")
        self.assertEqual(self.presses_beneath()[before:], [], "the click on the convoy went through it")
        self.desk.save_png(snapshot, "click-through-convoy-under-pointer")

        # The flight is over: the convoy, which would take seconds more to
        # cross, is nowhere along its path (sweeping against its direction
        # would meet it), and a click where it was reaches the window below.
        self.assert_never_clickable([(x, ON_PATH[1]) for x in range(20, SCREEN_W, 90)],
                                    "after the flight, along the convoy's path")
        self.assert_click_reaches_client(*ON_PATH, "where the convoy was")

        # Idle, the overlay stays click-through wherever the pointer goes:
        # where the banner passed, where a final alarm's buttons would be,
        # and elsewhere.
        grid = [(x, y) for y in (165, 450, 620, 720) for x in range(40, SCREEN_W, 200)]
        self.assert_never_clickable(grid, "with no flight")
        self.assert_click_reaches_client(*OFF_PATH, "with no flight")

    def test_a_final_alarm_after_a_crossing_is_whole_in_the_same_program(self):
        self.check_final_alarm_after_a_crossing("x11")

    def whole_screen(self):
        return self.desk.grab(0, 0, SCREEN_W, SCREEN_H)

    def idle_screen(self):
        return self.whole_screen()  # no pointer is drawn in a grab of Xvfb's screen

    def fly_crossing(self, idle, shot):
        """Has a demonstration flyby cross the screen that showed `idle`,
        kept as the screenshot `shot`, and waits for its end."""
        self.start_demo_flight()
        band = wait_for(lambda: changed_rows(idle, self.whole_screen(), SCREEN_W), timeout=10,
                        interval=0.2, what="the crossing drawn")
        self.desk.screenshot(shot)
        self.assertLess(band[1] - band[0], SCREEN_H // 2, f"a crossing's band, rows {band}")
        wait_for(lambda: changed_rows(idle, self.whole_screen(), SCREEN_W) is None, timeout=60,
                 interval=0.5, what="the end of the crossing")

    def wait_flight_end(self):
        wait_for(lambda: self.shape() == CLICK_THROUGH, timeout=10, interval=0.05,
                 what="the overlay click-through after the alarm")


if __name__ == "__main__":
    unittest.main()
