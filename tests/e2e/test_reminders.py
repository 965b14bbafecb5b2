"""Reminders and demonstration flights seen on screen: a meeting ten minutes
ahead in a feed served on loopback sends the UFO across the top of the screen
shortly after start-up, and three demonstration flights in a row show the
three stages: a flyby, a hover that pauses at mid-screen, and the final alarm
that dims the whole screen under its alert card."""

import time
import unittest

from harness import (SCREEN_H, SCREEN_W, DesktopTestCase, FeedServer, brightness,
                     first_difference, ics, utc_stamp, wait_for)

WALLPAPER = 0xD8DCE0  # a light desktop, so that the dim layer shows
# Rows that the flying saucer covers at every point of its bob (the convoy's
# top edge moves between 112 and 144 px on an 800 px high screen).
BAND_Y, BAND_ROWS = 140, 50
# Where the convoy's left edge stands during a hover's pause:
# (screen width + 80 - 780) / 2; the saucer's glow reaches a little further left.
HOVER_LEFT = (SCREEN_W + 80 - 780) / 2


class Reminders(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.feeds = FeedServer()
        self.addCleanup(self.feeds.close)
        self.desk.plain_window(0, 0, SCREEN_W, SCREEN_H, color=WALLPAPER)
        self.desk.record_opened_urls()  # no real browser, whatever gets clicked

    def start(self, feed):
        self.feeds.routes["/basic.ics"] = (200, feed)
        # The quickest crossing the settings offer.
        self.desk.write_one_calendar(self.feeds.url("/basic.ics"), speed_factor=0.7)
        # Keep the pointer away from every path, so the overlay never switches
        # its input shape except when a flight ends.
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)
        self.desk.start_app()
        self.overlay = self.desk.window("Bannerfly Overlay")
        wait_for(lambda: self.desk.is_mapped(self.overlay), what="the overlay mapped")
        wait_for(lambda: self.desk.geometry(self.overlay) == (0, 0, SCREEN_W, SCREEN_H),
                 what="the overlay covering the screen")
        self.desk.watch_input_shape(self.overlay)
        wait_for(lambda: "/basic.ics" in self.feeds.requests, timeout=30,
                 what="the overlay's feed download")

    def band(self):
        return self.desk.grab(0, BAND_Y, SCREEN_W, BAND_ROWS)

    def flight_ended(self):
        # The end of a flight switches the overlay back to click-through,
        # which the X server reports as an input-shape event. The host has
        # then already posted its answer to the page's end-of-flight command,
        # so a demo asked for afterwards reaches the page after it and finds
        # no flight running.
        # During a flight the shape follows the clickable elements; the end
        # leaves the corner pixel alone. A character leaving the screen does
        # that too, a moment before its flight ends: the corner must last.
        changed = any(self.desk.is_input_shape_event(e, self.overlay) for e in self.desk.x_events())
        if not (changed and self.desk.input_shape(self.overlay) == [(0, 0, 1, 1)]):
            return False
        time.sleep(1)
        return self.desk.input_shape(self.overlay) == [(0, 0, 1, 1)]


    def unseen_flight_diagnosis(self):
        """Tells a flight that runs without being drawn from one that never
        started."""
        try:
            wait_for(self.flight_ended, timeout=20, what="a flight's end")
            return "one ended later, so it ran without being drawn"
        except AssertionError:
            return "no flight ended in the next 20 s either"

    def fly_demo(self, shoot_when, shot, first=False):
        """Asks for a demonstration flight and follows the saucer's left edge
        in the band until the flight ends. Returns [(seconds, left edge)].
        The screenshot `shot` is taken at the first look at which
        shoot_when(samples so far) holds."""
        before = self.band()
        self.desk.x_events()
        self.desk.action("demo")
        asked = time.monotonic()
        deadline = asked + 60
        trace, snapshot = [], None
        while not self.flight_ended():
            now = time.monotonic()
            self.assertLess(now, deadline, "the flight did not end")
            edge = first_difference(before, self.band(), SCREEN_W)
            if edge is not None:
                trace.append((now, edge))
            elif not trace and now - asked > 8:
                # Until the page has finished its first feed refresh it does
                # not listen for demo requests yet: such a request is lost
                # and does not count, so asking again keeps the stage cycle.
                if not first:
                    self.fail("a demonstration flight did not show up in 8 s; "
                              + self.unseen_flight_diagnosis())
                self.desk.action("demo")
                asked = time.monotonic()
            if snapshot is None and trace and shoot_when(trace):
                snapshot = self.desk.snapshot()
            time.sleep(0.05)
        self.assertIsNotNone(snapshot, f"no moment for the screenshot {shot}: {trace}")
        self.desk.save_png(snapshot, shot)
        return trace

    @staticmethod
    def longest_pause(trace):
        """(seconds, left edge) of the longest run of samples in which the
        saucer stands within 3 px, while it is wholly on screen."""
        trace = [(t, x) for t, x in trace if 20 < x < SCREEN_W - 100]
        best, i = (0.0, None), 0
        for j in range(len(trace)):
            while abs(trace[j][1] - trace[i][1]) > 3:
                i += 1
            best = max(best, (trace[j][0] - trace[i][0], trace[i][1]), key=lambda b: b[0])
        return best

    def assert_crosses_right_to_left(self, trace):
        edges = [x for _, x in trace]
        self.assertGreater(edges[0], SCREEN_W * 0.75, trace)  # comes in from the right
        self.assertLess(min(edges), SCREEN_W * 0.1, trace)  # reaches the left edge
        backwards = [b - a for a, b in zip(edges, edges[1:]) if b > a + 3]
        self.assertEqual(backwards, [], f"the saucer moved right: {trace}")

    def test_meeting_ten_minutes_ahead_flies_the_ufo(self):
        meeting = time.time() * 1000 + 10 * 60000 + 5000
        started = time.monotonic()
        self.start(ics(f"UID:standup-7\r\nDTSTART:{utc_stamp(meeting)}\r\n"
                       "SUMMARY:Riunione settimanale\r\n"))
        empty = self.band()
        wait_for(lambda: first_difference(empty, self.band(), SCREEN_W) is not None,
                 timeout=40, interval=0.05, what="the UFO's convoy in the top band")
        # Due 5 s after start-up, found by the first check 5 s after the first
        # feed refresh; the reminder would stay due for 60 s.
        self.assertLess(time.monotonic() - started, 40)
        self.assertEqual(self.feeds.requests[0], "/basic.ics")
        # The whole banner is on screen once the saucer is left of mid-screen.
        wait_for(lambda: (first_difference(empty, self.band(), SCREEN_W) or SCREEN_W) < 560,
                 timeout=15, interval=0.05, what="the convoy past mid-screen")
        self.desk.screenshot("reminder-flyby")

    def test_three_demos_fly_flyby_hover_and_abduction(self):
        self.start(ics())
        empty = self.band()
        empty_brightness = brightness(self.desk.grab(0, 0, SCREEN_W, SCREEN_H))

        flyby = self.fly_demo(lambda t: t[-1][1] < 560, "demo-1-flyby", first=True)
        self.assert_crosses_right_to_left(flyby)
        seconds, where = self.longest_pause(flyby)
        # A busy machine can hold a frame for a moment, but not mid-screen
        # for as long as a hover's pause.
        self.assertFalse(seconds > 1.5 and abs(where - HOVER_LEFT) < 50, flyby)
        # Nothing of the flyby stays behind once it is over, and the hover
        # starts from a clear band, so that its saucer is all that changes.
        wait_for(lambda: self.band() == empty, timeout=30, interval=0.1,
                 what="the band clear after the flyby")

        def pausing(trace):
            seconds, where = self.longest_pause(trace)
            return seconds > 0.5 and abs(where - HOVER_LEFT) < 50

        hover = self.fly_demo(pausing, "demo-2-hover")
        self.assert_crosses_right_to_left(hover)
        seconds, where = self.longest_pause(hover)
        self.assertGreater(seconds, 2.0, hover)  # the pause lasts 2.8 s
        self.assertAlmostEqual(where, HOVER_LEFT, delta=50, msg=hover)

        # The final alarm: the saucer stops at the top centre, and after its
        # 2 s arrival the dim layer darkens the screen under the alert card.
        self.desk.action("demo")
        size = 100

        def corner(x, y):
            return brightness(self.desk.grab(x, y, size, size)) / empty_brightness

        low_corners = [(0, SCREEN_H - size), (SCREEN_W - size, SCREEN_H - size)]
        readings = []

        def dim_layer_settled():
            # It fades in over 0.9 s; a corner shows nothing else.
            readings.append(corner(*low_corners[0]))
            return (readings[-1] < 0.8 and len(readings) > 1
                    and abs(readings[-1] - readings[-2]) < 0.01)

        wait_for(dim_layer_settled, timeout=20, interval=0.3, what="the screen dimmed")
        self.desk.screenshot("demo-3-abduction")
        self.assertFalse(self.flight_ended(), "the final alarm ended by itself")
        # The dim layer alone leaves 0.58 of the desktop's brightness on
        # average, 0.67 at the top corners and 0.36 at the bottom ones (it is
        # a glow from the top centre, #46a05a at 28 % opacity, to #000e04 at
        # 66 %). Under Xvfb, WebKit's renderer paints the layer's fade-in
        # frames over one another, so it only gets darker than that.
        self.assertLess(brightness(self.desk.grab(0, 0, SCREEN_W, SCREEN_H)),
                        empty_brightness * 0.75)
        for x, y in low_corners + [(0, 0), (SCREEN_W - size, 0)]:
            self.assertLess(corner(x, y), 0.8, f"corner at {x},{y} not dimmed")


if __name__ == "__main__":
    unittest.main()
