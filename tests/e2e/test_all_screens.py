"""Two monitors side by side (nested mutter, the program on XWayland): with
"Mostra su tutti gli schermi" on, a crossing flies on both monitors in a band
window as wide as both, and a final alarm dims both with a card on each, whose
join button on the second monitor opens the link once and ends the alarm.
With the setting off, the overlay stays on the primary monitor and nothing is
drawn on the second one."""

import time
import unittest

from harness import (SCREEN_H, SCREEN_W, FeedServer, MutterDesktop, brightness, ics,
                     report_failure, wait_for)

DEMO_LINK = "https://meet.google.com/\n"
WIDTH = 2 * SCREEN_W


class AllScreens(unittest.TestCase):
    def setUp(self):
        self.desk = MutterDesktop(monitors=2)
        self.addCleanup(self.desk.close)
        report_failure(self, self.desk)

    def start_with(self, **settings):
        feeds = FeedServer({"/basic.ics": (200, ics())})
        self.addCleanup(feeds.close)
        self.desk.write_one_calendar(feeds.url("/basic.ics"), **settings)
        self.desk.record_opened_urls()
        self.desk.start_app()
        self.overlay = self.desk.window("Bannerfly Overlay")
        wait_for(lambda: "/basic.ics" in feeds.requests, timeout=60, what="the feed download")
        self.desk.xdotool("mousemove", WIDTH - 5, SCREEN_H - 5)  # out of every picture
        time.sleep(1)
        self.idle = self.desk.grab(0, 0, WIDTH, SCREEN_H)

    def demo_until_mapped(self):
        """Asks for a demonstration until the overlay shows (one asked for
        before the page listens is lost); gives its geometry."""
        for _ in range(4):
            self.desk.action("demo")
            try:
                wait_for(lambda: self.desk.is_mapped(self.overlay), timeout=10, interval=0.05,
                         what="the overlay mapped")
                return self.desk.geometry(self.overlay)
            except AssertionError:
                continue
        raise AssertionError("no flight started")

    def wait_flight_end(self):
        """Until the overlay is unmapped for good (it is unmapped for a
        moment when it is cut to a crossing's band)."""
        def over():
            if self.desk.is_mapped(self.overlay):
                return False
            time.sleep(1.5)
            return not self.desk.is_mapped(self.overlay)

        wait_for(over, timeout=60, what="the overlay unmapped after the flight")

    @staticmethod
    def half(pixels, which):
        """One monitor's pixels of a grab of both."""
        return [p for r in range(SCREEN_H)
                for p in pixels[r * WIDTH + which * SCREEN_W:r * WIDTH + (which + 1) * SCREEN_W]]

    @staticmethod
    def differ(pixels, idle):
        """Whether something is drawn over the idle picture. Mutter 48 paints
        its gradient background with a dither that can move a channel by a
        level or two when it repaints; anything drawn moves it further."""
        return any(p != q and max(abs((p >> s & 255) - (q >> s & 255)) for s in (0, 8, 16)) > 4
                   for p, q in zip(pixels, idle))

    def changed_halves(self):
        """Which monitors show something other than when idle."""
        now = self.desk.grab(0, 0, WIDTH, SCREEN_H)
        return [self.differ(self.half(now, which), self.half(self.idle, which)) for which in (0, 1)]

    def test_on_a_crossing_and_a_final_alarm_show_on_both_monitors(self):
        self.start_with(allScreens=True)
        self.demo_until_mapped()  # a flyby
        # Mutter 43 lets the whole window take clicks: it is cut to the
        # crossing's band, across both monitors, and clicks elsewhere pass.
        band = wait_for(lambda: (lambda g: g[3] < SCREEN_H and g)(self.desk.geometry(self.overlay)),
                        timeout=10, interval=0.05, what="the window cut to the band")
        self.assertEqual((band[0], band[2]), (0, WIDTH), band)
        wait_for(lambda: all(self.changed_halves()), timeout=10, interval=0.2,
                 what="the crossing drawn on both monitors")
        self.desk.screenshot("all-screens-crossing")
        self.wait_flight_end()

        self.assertFalse(self.desk.fly_demo(self.overlay))  # a hover

        self.demo_until_mapped()  # the final alarm

        def cards():
            found = [r for r in self.desk.clickable(self.overlay) if r[3] > 150]
            return len(found) == 2 and found

        cards = wait_for(cards, timeout=30, what="a card on each monitor")
        time.sleep(2.5)  # the cards and the dim layers settle in
        self.desk.screenshot("all-screens-alarm")
        for which in (0, 1):  # a corner, far from the beam and the card
            corner = (which * SCREEN_W + 20, SCREEN_H - 120, 200, 100)
            idle = [self.idle[y * WIDTH + x] for y in range(corner[1], corner[1] + corner[3])
                    for x in range(corner[0], corner[0] + corner[2])]
            self.assertLess(brightness(self.desk.grab(*corner)), brightness(idle) * 0.7,
                            f"monitor {which} dimmed")
        cards.sort()
        self.assertLess(cards[0][0] + cards[0][2], SCREEN_W, cards)
        self.assertGreaterEqual(cards[1][0], SCREEN_W, cards)
        # "Entra nel Meet", left of "Ignora", on the second monitor's card.
        cx, cy, cw, ch = cards[1]
        self.desk.click(cx + cw // 2 - 80, cy + ch - 46)
        wait_for(lambda: self.desk.opened_urls(), timeout=10, what="the link opened")
        self.wait_flight_end()
        self.assertEqual(self.desk.opened_urls(), DEMO_LINK)

    def test_off_nothing_is_drawn_on_the_second_monitor(self):
        self.start_with()
        x, _, width, _ = self.demo_until_mapped()
        self.assertEqual((x, width), (0, SCREEN_W))
        second = self.half(self.idle, 1)
        wait_for(lambda: self.changed_halves()[0], timeout=10, interval=0.2,
                 what="the crossing drawn on the primary monitor")
        for _ in range(5):
            now = self.half(self.desk.grab(0, 0, WIDTH, SCREEN_H), 1)
            self.assertFalse(self.differ(now, second), "drawn on the second monitor")
            time.sleep(0.5)
        self.wait_flight_end()


if __name__ == "__main__":
    unittest.main()
