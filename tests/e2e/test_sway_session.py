"""A wlroots Wayland session (sway 1.7 headless) with a full-screen native
client under everything: the overlay is a layer surface on the OVERLAY layer,
drawn above the full-screen client, and takes clicks only on what a flight
offers. Idle, beside the final alarm's card, outside a crossing and after a
flight, clicks reach the client; "Entra nel Meet" opens its link once. A
final alarm that follows a crossing in the same running program is whole.
A second start opens the settings, an ordinary Wayland window."""

import time
import unittest

from harness import (MeetingSoon, SCREEN_H, SCREEN_W, NativeClientSession, SwayDesktop,
                     changed_rows, ics, wait_for)


class SwaySession(NativeClientSession):
    desk_class = SwayDesktop

    def start(self, routes):
        super().start(routes)
        wait_for(lambda: "/basic.ics" in self.feeds.requests, timeout=60, what="the feed download")

    def screen(self):
        return self.desk.grab(0, 0, SCREEN_W, SCREEN_H)

    def idle_screen(self):
        """The screen with no flight on, once the pointer is hidden (sway
        hides it 100 ms after it last moved)."""
        time.sleep(0.5)
        return self.screen()

    def fly_crossing(self, idle, shot):
        """Has a demonstration flyby cross the screen that showed `idle`,
        kept as the screenshot `shot`; checks that a click outside its band
        reaches the client; returns the band's first and last row once the
        crossing has ended."""
        self.desk.action("demo")  # the first demonstration is a flyby
        band = wait_for(lambda: changed_rows(idle, self.screen(), SCREEN_W), timeout=30,
                        interval=0.2, what="the crossing drawn over the client")
        self.desk.screenshot(shot)
        top, bottom = band
        self.assertLess(bottom - top, SCREEN_H // 2, f"a crossing's band, rows {band}")
        outside = bottom + 150 if bottom + 150 < SCREEN_H else top - 150
        self.assert_click_reaches_client(SCREEN_W // 2, outside, "outside the crossing's band")
        self.assertIsNotNone(changed_rows(idle, self.screen(), SCREEN_W), "the crossing went on")
        wait_for(lambda: changed_rows(idle, self.screen(), SCREEN_W) is None, timeout=60,
                 interval=0.5, what="the end of the crossing")
        return band

    def test_a_crossing_is_seen_over_the_client_and_passes_clicks_outside_its_band(self):
        self.start({"/basic.ics": (200, ics())})
        self.assertEqual([v["shell"] for v in self.desk.views()], ["xdg_shell"],
                         "the overlay is no window of sway's tree, only the client is")
        self.assert_click_reaches_client(640, 450, "idle")
        top, bottom = self.fly_crossing(self.idle_screen(), "sway-crossing")
        self.assert_click_reaches_client(SCREEN_W // 2, (top + bottom) // 2,
                                         "where the crossing was")
        self.assertEqual(self.desk.opened_urls(), "")

    def test_the_final_alarm_takes_its_join_once_and_passes_clicks_beside_its_card(self):
        self.start(MeetingSoon())
        self.assert_click_reaches_client(640, 450, "idle")
        self.assert_final_alarm_whole_and_joined_once(self.idle_screen(), "sway-final-alarm")

    def test_a_final_alarm_after_a_crossing_is_whole_in_the_same_program(self):
        self.check_final_alarm_after_a_crossing("sway")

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
