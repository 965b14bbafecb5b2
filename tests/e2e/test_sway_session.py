"""A wlroots Wayland session (sway 1.7 headless) with a full-screen native
client under everything: the overlay is a layer surface on the OVERLAY layer,
drawn above the full-screen client, and takes clicks only on what a flight
offers. Idle, beside the final alarm's card, outside a crossing and after a
flight, clicks reach the client; "Entra nel Meet" opens its link once. A
final alarm that follows a crossing in the same running program is whole.
A second start opens the settings, an ordinary Wayland window (the overlay's
cases, tests/e2e/overlay_cases.py, with sway's own checks)."""

import unittest

from harness import MeetingSoon, SwayDesktop

import overlay_cases


class SwaySession(overlay_cases.OverlayCases):
    desk_class = SwayDesktop
    shots = "sway"

    def test_the_final_alarm_takes_its_join_once_and_passes_clicks_beside_its_card(self):
        self.start(MeetingSoon())
        self.assert_click_reaches_client(640, 450, "idle")
        self.assert_final_alarm_whole_and_joined_once(self.idle_screen(), "sway-final-alarm")

    def test_second_start_opens_the_settings_as_an_ordinary_window(self):
        super().test_second_start_opens_the_settings_as_an_ordinary_window()
        # The client and the settings are Wayland windows, the overlay no
        # window of sway's tree at all.
        self.assertEqual([v["shell"] for v in self.desk.views()], ["xdg_shell", "xdg_shell"])


if __name__ == "__main__":
    unittest.main()
