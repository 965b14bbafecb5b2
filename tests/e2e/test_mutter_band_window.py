"""GNOME 43's mutter (nested, the program on XWayland), which lets the whole
of an X window take clicks after any commit without a shape change: idle, the
overlay is unmapped; during a crossing the overlay window itself is cut to
the crossing's band, so that clicks outside the band reach the native client
beneath; after the flight a click where the band was reaches it too."""

import time
import unittest

from harness import SCREEN_H, SCREEN_W, MutterDesktop, NativeClientSession, changed_rows, ics, wait_for


class MutterBandWindow(NativeClientSession):
    desk_class = MutterDesktop

    def setUp(self):
        super().setUp()
        self.start({"/basic.ics": (200, ics())})
        self.overlay = self.desk.window("Bannerfly Overlay")
        wait_for(lambda: "/basic.ics" in self.feeds.requests, timeout=60, what="the feed download")

    def banded_overlay(self):
        """The overlay's geometry while it is mapped and cut to a band."""
        if not self.desk.is_mapped(self.overlay):
            return None
        geometry = self.desk.geometry(self.overlay)
        return geometry if geometry[3] < SCREEN_H else None

    def test_a_crossing_cuts_the_window_to_its_band_and_clicks_outside_reach_the_client(self):
        self.assertFalse(self.desk.is_mapped(self.overlay), "the idle overlay is mapped")
        self.assert_click_reaches_client(640, 450, "idle")
        self.desk.xdotool("mousemove", SCREEN_W - 5, SCREEN_H - 5)  # out of every picture
        idle = self.desk.grab(0, 0, SCREEN_W, SCREEN_H)

        # The first demonstration is a flyby; one asked for before the page
        # listens is lost, so it is asked again until the overlay shows.
        for _ in range(4):
            self.desk.action("demo")
            try:
                band = wait_for(self.banded_overlay, timeout=10, interval=0.05,
                                what="the overlay cut to the crossing's band")
                break
            except AssertionError:
                continue
        else:
            raise AssertionError("no crossing started")
        x, y, width, height = band
        # The crossing is drawn: mutter shows nothing new of a mapped window
        # resized under it.
        wait_for(lambda: changed_rows(idle[y * SCREEN_W:(y + height) * SCREEN_W],
                                      self.desk.grab(0, y, SCREEN_W, height), SCREEN_W),
                 timeout=10, interval=0.2, what="the crossing drawn in its band")
        self.desk.screenshot("mutter-crossing")
        self.assertEqual((x, width), (0, SCREEN_W), band)
        outside = y + height + 150 if y + height + 150 < SCREEN_H else y - 150
        self.assert_click_reaches_client(SCREEN_W // 2, outside, f"outside the band {band}")

        wait_for(lambda: not self.desk.is_mapped(self.overlay), timeout=60,
                 what="the overlay unmapped after the flight")
        time.sleep(1)  # the surface goes with XWayland's next commit
        self.assert_click_reaches_client(SCREEN_W // 2, y + height // 2, "where the band was")
        self.assertEqual(self.desk.opened_urls(), "")


if __name__ == "__main__":
    unittest.main()
