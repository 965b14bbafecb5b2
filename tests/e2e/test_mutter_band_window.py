"""GNOME 43's mutter (nested, the program on XWayland), which lets the whole
of an X window take clicks after any commit without a shape change: idle, the
overlay is unmapped; during a crossing the overlay window itself is cut to
the crossing's band, so that clicks outside the band reach the native client
beneath; after the flight a click where the band was reaches it too. A final
alarm after a crossing, in the same running program, has the whole window
again (which takes a click beside its card where mutter gives a window all
its clicks: before 44.2, as in GNOME 43; mutter 48 of Debian 13 passes it
through)."""

import re
import subprocess
import time
import unittest

from harness import SCREEN_H, SCREEN_W, MutterDesktop, NativeClientSession, changed_rows, ics, wait_for


def mutter_version():
    found = re.search(r"mutter (\d+)\.(\d+)", subprocess.run(
        ["mutter", "--version"], capture_output=True, text=True, timeout=10).stdout)
    return (int(found[1]), int(found[2])) if found else (0, 0)


class MutterBandWindow(NativeClientSession):
    desk_class = MutterDesktop
    # The final alarm's window is whole: mutter before 44.2 gives it every
    # click, later ones only those of its input shape.
    click_beside_card_passes = mutter_version() >= (44, 2)

    def start(self, routes):
        super().start(routes)
        self.overlay = self.desk.window("Bannerfly Overlay")
        wait_for(lambda: "/basic.ics" in self.feeds.requests, timeout=60, what="the feed download")

    def banded_overlay(self):
        """The overlay's geometry while it is mapped and cut to a band."""
        if not self.desk.is_mapped(self.overlay):
            return None
        geometry = self.desk.geometry(self.overlay)
        return geometry if geometry[3] < SCREEN_H else None

    def idle_screen(self):
        """The screen with no flight on, the pointer out of the picture."""
        self.desk.xdotool("mousemove", SCREEN_W - 5, SCREEN_H - 5)
        return self.desk.grab(0, 0, SCREEN_W, SCREEN_H)

    def fly_crossing(self, idle, shot):
        """Has a demonstration flyby cross the screen that showed `idle`,
        kept as the screenshot `shot`: the window is cut to its band, and a
        click outside the band reaches the client. Returns the band's
        geometry once the flight has ended."""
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
        self.desk.screenshot(shot)
        self.assertEqual((x, width), (0, SCREEN_W), band)
        outside = y + height + 150 if y + height + 150 < SCREEN_H else y - 150
        self.assert_click_reaches_client(SCREEN_W // 2, outside, f"outside the band {band}")

        wait_for(lambda: not self.desk.is_mapped(self.overlay), timeout=60,
                 what="the overlay unmapped after the flight")
        time.sleep(1)  # the surface goes with XWayland's next commit
        return band

    def test_a_crossing_cuts_the_window_to_its_band_and_clicks_outside_reach_the_client(self):
        self.start({"/basic.ics": (200, ics())})
        self.assertFalse(self.desk.is_mapped(self.overlay), "the idle overlay is mapped")
        self.assert_click_reaches_client(640, 450, "idle")
        _, y, _, height = self.fly_crossing(self.idle_screen(), "mutter-crossing")
        self.assert_click_reaches_client(SCREEN_W // 2, y + height // 2, "where the band was")
        self.assertEqual(self.desk.opened_urls(), "")

    def test_a_final_alarm_after_a_crossing_has_the_whole_window_again(self):
        self.check_final_alarm_after_a_crossing("mutter")

    def wait_flight_end(self):
        wait_for(lambda: not self.desk.is_mapped(self.overlay), timeout=60,
                 what="the overlay unmapped after the flight")
        wait_for(lambda: not self.desk.managed(self.overlay), timeout=10,
                 what="the compositor done with the overlay")


if __name__ == "__main__":
    unittest.main()
