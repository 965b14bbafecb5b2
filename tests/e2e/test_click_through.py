"""The overlay covers the whole screen but takes clicks only on what a flight
shows as clickable: its input shape follows the UFO's convoy, a click on the
convoy joins the meeting and ends the flight; a click anywhere else, during a flight or after
it, reaches the window below; and while no flight runs the overlay never
becomes clickable, wherever the pointer goes."""

import time
import unittest

from Xlib import X

from harness import SCREEN_H, SCREEN_W, DesktopTestCase, FeedServer, ics, wait_for

CLICK_THROUGH = [(0, 0, 1, 1)]  # the one corner pixel a click-through overlay keeps
# A window of the test's own under the overlay, across the convoy's path.
BELOW_X, BELOW_Y, BELOW_W, BELOW_H = 200, 100, 600, 400
# The convoy's rectangle covers y 165 at every point of its bob.
ENTRY = (SCREEN_W - 10, 165)  # where the convoy comes on screen
ON_PATH = (300, 165)  # on the window below, where the convoy passes
OFF_PATH = (640, 450)  # on the window below, under the convoy's path


class ClickThrough(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.presses = []
        self.below = self.desk.plain_window(BELOW_X, BELOW_Y, BELOW_W, BELOW_H, color=0xF4F4F4,
                                            event_mask=X.ButtonPressMask)
        self.desk.record_opened_urls()
        feeds = FeedServer({"/basic.ics": (200, ics())})
        self.addCleanup(feeds.close)
        # The slowest crossing the settings offer.
        self.desk.write_one_calendar(feeds.url("/basic.ics"), speed_factor=1.4)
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

    def take_events(self):
        """Collects the button presses the window below has received."""
        for e in self.desk.x_events():
            if e.type == X.ButtonPress and e.window.id == self.below.id:
                self.presses.append((e.event_x, e.event_y))

    def click(self, x, y):
        self.take_events()
        self.presses.clear()
        self.desk.xdotool("mousemove", x, y)
        self.desk.xdotool("click", 1)

    def assert_click_reaches_window_below(self, x, y):
        self.click(x, y)
        wait_for(lambda: self.take_events() or self.presses, timeout=5, interval=0.02,
                 what=f"a press on the window below at {x},{y}")
        self.assertEqual(self.presses, [(x - BELOW_X, y - BELOW_Y)])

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
        self.assert_never_clickable([ON_PATH, OFF_PATH, (640, 165)], "before any flight")

        self.start_demo_flight()

        # Off the convoy, a click goes to the window below while the flight
        # goes on.
        self.assertFalse(self.takes_clicks_at(*OFF_PATH))
        self.assert_click_reaches_window_below(*OFF_PATH)

        # The pointer waiting on the path ahead of the convoy: the overlay
        # takes clicks there when the convoy reaches it.
        self.desk.xdotool("mousemove", *ON_PATH)
        wait_for(lambda: self.takes_clicks_at(*ON_PATH), timeout=20, interval=0.02,
                 what="the overlay taking clicks under the convoy")
        snapshot = self.desk.snapshot()

        # The click lands on the overlay: the demo meeting's link opens and
        # the flight ends, which switches the overlay back to click-through.
        self.assertTrue(self.takes_clicks_at(*ON_PATH), "the convoy passed before the click")
        self.click(*ON_PATH)
        wait_for(lambda: self.desk.opened_urls().endswith("\n"), timeout=10,
                 what="the meeting's link opened")
        self.assertRegex(self.desk.opened_urls(), r"^https://meet\.google\.com/?\n$")
        wait_for(lambda: self.shape() == CLICK_THROUGH, timeout=5, interval=0.02,
                 what="the overlay click-through after the click")
        self.take_events()
        self.assertEqual(self.presses, [], "the click on the convoy went through it")
        self.desk.save_png(snapshot, "click-through-convoy-under-pointer")

        # The flight is over: the convoy, which would take seconds more to
        # cross, is nowhere along its path (sweeping against its direction
        # would meet it), and a click where it was reaches the window below.
        self.assert_never_clickable([(x, ON_PATH[1]) for x in range(20, SCREEN_W, 90)],
                                    "after the flight, along the convoy's path")
        self.assert_click_reaches_window_below(*ON_PATH)

        # Idle, the overlay stays click-through wherever the pointer goes:
        # where the banner passed, where a final alarm's buttons would be,
        # and elsewhere.
        grid = [(x, y) for y in (165, 450, 620, 720) for x in range(40, SCREEN_W, 200)]
        self.assert_never_clickable(grid, "with no flight")
        self.assert_click_reaches_window_below(*OFF_PATH)


if __name__ == "__main__":
    unittest.main()
