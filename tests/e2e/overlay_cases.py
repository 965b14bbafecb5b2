"""What the overlay does on a Wayland desktop with a native client full
screen under it, whatever way the desktop puts the overlay on screen (a layer
surface, or an X window on XWayland). Idle and outside a crossing's band,
clicks reach the client; a final alarm that comes after a crossing, in the
same running program, dims the whole screen and shows its whole card, whose
"Entra nel Meet" opens its link once, while a click beside the card reaches
the client; a second start opens the settings as an ordinary window.

A test module binds these cases to a desktop by subclassing OverlayCases with
its `desk_class`, whose desktop gives click, grab, screenshot, action,
wayland_presses and ordinary_windows (the titles of the windows the
compositor manages as ordinary windows). The final alarm's checks are
harness.ClientBeneath's."""

import time

from harness import SCREEN_H, SCREEN_W, NativeClientSession, changed_rows, ics, wait_for

SETTINGS_TITLE = "Bannerfly — Impostazioni"


class OverlayCases(NativeClientSession):
    """The cases; a subclass names the desktop (desk_class) and the prefix of
    its screenshots (shots)."""

    shots = "desktop"

    def start(self, routes):
        super().start(routes)
        wait_for(lambda: "/basic.ics" in self.feeds.requests, timeout=60, what="the feed download")

    def screen(self):
        return self.desk.grab(0, 0, SCREEN_W, SCREEN_H)

    def idle_screen(self):
        """The screen once no pointer image is left on it."""
        time.sleep(0.5)  # sway hides the pointer 100 ms after it last moved
        return self.screen()

    def crossing(self, idle):
        """Asks for a demonstration (the first is a flyby) until its crossing
        is drawn over the client (a request that comes before the page
        listens is lost); returns the rows it changed."""
        for _ in range(4):
            self.desk.action("demo")
            try:
                return wait_for(lambda: changed_rows(idle, self.screen(), SCREEN_W), timeout=15,
                                interval=0.2, what="the crossing drawn over the client")
            except AssertionError:
                continue
        raise AssertionError("no crossing was drawn")

    def fly_crossing(self, idle, shot):
        """Has a demonstration flyby cross the screen that showed `idle`,
        kept as the screenshot `shot`: drawn in a band of the screen, with a
        click outside the band and one in it away from the character reaching
        the client, and nothing left once it is over; returns the band's
        first and last row."""
        band = self.crossing(idle)
        top, bottom = band
        self.assertLess(bottom - top, SCREEN_H // 2, f"a crossing's band, rows {band}")
        outside = bottom + 150 if bottom + 150 < SCREEN_H else top - 150
        self.assert_click_reaches_client(SCREEN_W // 2, outside, f"outside the band, rows {band}")
        time.sleep(1)  # the character well on screen
        self.desk.screenshot(shot)
        spot = wait_for(lambda: self.away_from_the_character(idle, band), timeout=5, interval=0.1,
                        what="a spot of the band away from the character")
        self.assert_click_reaches_client(*spot, f"in the band, rows {band}, away from the character")
        self.assertIsNotNone(changed_rows(idle, self.screen(), SCREEN_W), "the crossing went on")
        wait_for(lambda: changed_rows(idle, self.screen(), SCREEN_W) is None, timeout=60,
                 interval=0.5, what="the end of the crossing")
        return band

    def away_from_the_character(self, idle, band):
        """A point on the band's middle row at least 200 px from every column
        where the flight draws in the band now, or None."""
        top, bottom = band
        now = self.screen()
        drawn = {i % SCREEN_W for i in range(top * SCREEN_W, (bottom + 1) * SCREEN_W)
                 if now[i] != idle[i]}
        free = [x for x in range(20, SCREEN_W - 20, 10) if all(abs(x - d) > 200 for d in drawn)]
        return free and (free[len(free) // 2], (top + bottom) // 2)

    def test_a_crossing_is_seen_over_the_client_and_passes_clicks_outside_its_band(self):
        self.start({"/basic.ics": (200, ics())})
        self.assertNotIn("Bannerfly Overlay", self.desk.ordinary_windows())
        self.assert_click_reaches_client(640, 450, "idle")
        top, bottom = self.fly_crossing(self.idle_screen(), f"{self.shots}-crossing")
        self.assert_click_reaches_client(SCREEN_W // 2, (top + bottom) // 2,
                                         "where the crossing was")
        self.assertEqual(self.desk.opened_urls(), "")

    def test_a_final_alarm_after_a_crossing_is_whole_in_the_same_program(self):
        self.check_final_alarm_after_a_crossing(self.shots)

    def test_second_start_opens_the_settings_as_an_ordinary_window(self):
        self.start({"/basic.ics": (200, ics())})
        second = self.desk.run_app_again()
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_for(lambda: SETTINGS_TITLE in self.desk.ordinary_windows(), timeout=30,
                 what="the settings among the compositor's ordinary windows")
        time.sleep(3)  # its page drawn, for the screenshot
        self.desk.screenshot(f"{self.shots}-settings")
        self.assertNotIn("Bannerfly Overlay", self.desk.ordinary_windows())
