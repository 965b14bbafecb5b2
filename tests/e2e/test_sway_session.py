"""A wlroots Wayland session (sway 1.7 headless) with a full-screen native
client under everything: the overlay is a layer surface on the OVERLAY layer,
drawn above the full-screen client, and takes clicks only on what a flight
offers. Idle, beside the final alarm's card, outside a crossing and after a
flight, clicks reach the client; "Entra nel Meet" opens its link once. A
second start opens the settings, an ordinary Wayland window."""

import time
import unittest

from harness import (MeetingSoon, SCREEN_H, SCREEN_W, NativeClientSession, SwayDesktop,
                     changed_rows, colour_centre, ics, wait_for)

JOIN_GREEN = (0x52, 0xE0, 0x7C)  # the join button's background
LINK = MeetingSoon.LINK



class SwaySession(NativeClientSession):
    desk_class = SwayDesktop

    def start(self, routes):
        super().start(routes)
        wait_for(lambda: "/basic.ics" in self.feeds.requests, timeout=60, what="the feed download")

    def screen(self):
        return self.desk.grab(0, 0, SCREEN_W, SCREEN_H)

    def join_button(self):
        """The centre of the join button's green on screen, or None."""
        x0, y0, w, h = 300, 400, 680, 400  # under the UFO, where its card floats
        found = colour_centre(self.desk.grab(x0, y0, w, h), w, JOIN_GREEN)
        return found and (x0 + found[0], y0 + found[1])

    def test_a_crossing_is_seen_over_the_client_and_passes_clicks_outside_its_band(self):
        self.start({"/basic.ics": (200, ics())})
        self.assertEqual([v["shell"] for v in self.desk.views()], ["xdg_shell"],
                         "the overlay is no window of sway's tree, only the client is")
        self.assert_click_reaches_client(640, 450, "idle")
        time.sleep(0.5)  # sway hides the pointer 100 ms after it last moved
        idle = self.screen()

        self.desk.action("demo")  # the first demonstration is a flyby
        band = wait_for(lambda: changed_rows(idle, self.screen(), SCREEN_W), timeout=30,
                        interval=0.2, what="the crossing drawn over the client")
        self.desk.screenshot("sway-crossing")
        top, bottom = band
        self.assertLess(bottom - top, SCREEN_H // 2, f"a crossing's band, rows {band}")
        outside = bottom + 150 if bottom + 150 < SCREEN_H else top - 150
        self.assert_click_reaches_client(SCREEN_W // 2, outside, "outside the crossing's band")
        self.assertIsNotNone(changed_rows(idle, self.screen(), SCREEN_W), "the crossing went on")

        wait_for(lambda: changed_rows(idle, self.screen(), SCREEN_W) is None, timeout=60,
                 interval=0.5, what="the end of the crossing")
        self.assert_click_reaches_client(SCREEN_W // 2, (top + bottom) // 2,
                                         "where the crossing was")
        self.assertEqual(self.desk.opened_urls(), "")

    def test_the_final_alarm_takes_its_join_once_and_passes_clicks_beside_its_card(self):
        self.start(MeetingSoon())
        self.assert_click_reaches_client(640, 450, "idle")

        button = wait_for(self.join_button, timeout=90, interval=0.5, what="the join button")
        time.sleep(1)  # the card settles in
        button = self.join_button()
        self.desk.screenshot("sway-final-alarm")
        self.assert_click_reaches_client(80, button[1], "beside the card, on the dimmed screen")
        self.assertIsNotNone(self.join_button(), "the final alarm went on")

        before = len(self.desk.wayland_presses())
        self.desk.click(*button)
        wait_for(lambda: self.desk.opened_urls().endswith("\n"), timeout=20, what="the link opened")
        time.sleep(2)  # a second opening would come within this
        self.assertEqual(self.desk.opened_urls(), LINK + "\n", "the link opened exactly once")
        self.assertEqual(self.desk.wayland_presses()[before:], [], "the join click reached the client")

        wait_for(lambda: self.join_button() is None, timeout=30, what="the card gone")
        time.sleep(1.5)  # the flight ends a moment after its card leaves
        self.assert_click_reaches_client(*button, "where the card was")

    def test_second_start_opens_the_settings_as_a_wayland_window(self):
        self.start({"/basic.ics": (200, ics())})
        second = self.desk.run_app_again()
        self.assertEqual(second.returncode, 0, second.stderr)
        settings = wait_for(lambda: [v for v in self.desk.views()
                                     if v["name"] == "Bannerfly — Impostazioni"],
                            timeout=30, what="the settings window")
        self.assertEqual(settings[0]["shell"], "xdg_shell")


if __name__ == "__main__":
    unittest.main()
