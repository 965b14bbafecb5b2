"""A GNOME Wayland session (mutter nested in Xvfb, the program on XWayland):
the overlay never takes a click while no flight is on, the final alarm's
"Entra nel Meet" takes its click, and afterwards clicks reach the native
Wayland client under the overlay again. Without a tray (no AppIndicator
extension here), a second start opens the settings."""

import unittest

from harness import MeetingSoon, MutterDesktop, NativeClientSession, ics, wait_for

LINK = MeetingSoon.LINK


class WaylandSession(NativeClientSession):
    desk_class = MutterDesktop

    def start(self, routes):
        super().start(routes)
        self.overlay = self.desk.window("Bannerfly Overlay")

    def test_idle_overlay_passes_clicks_and_the_alarm_takes_the_join_click(self):
        self.start(MeetingSoon())
        wait_for(lambda: "/basic.ics" in self.feeds.requests, timeout=60, what="the feed download")
        self.assertFalse(self.desk.is_mapped(self.overlay), "the idle overlay is mapped")
        self.assert_click_reaches_client(640, 450, "idle")

        # The final alarm: its card shows, and "Entra nel Meet" takes the
        # click, which opens the link and never reaches the client.
        button = wait_for(self.join_button, timeout=90, interval=0.5, what="the join button")
        self.assertTrue(self.desk.managed(self.overlay), "the compositor does not list the overlay")
        self.desk.screenshot("wayland-final-alarm")
        before = len(self.desk.wayland_presses())
        self.desk.xdotool("mousemove", *button, "click", 1)
        wait_for(lambda: self.desk.opened_urls().endswith("\n"), timeout=20, what="the link opened")
        self.assertEqual(self.desk.opened_urls(), LINK + "\n")
        self.assertEqual(self.desk.wayland_presses()[before:], [], "the join click reached the client")

        # After the flight the overlay is unmapped, and once the compositor
        # has taken it off the screen, a click where the card was reaches the
        # client.
        wait_for(lambda: not self.desk.is_mapped(self.overlay), timeout=60,
                 what="the overlay unmapped after the flight")
        wait_for(lambda: not self.desk.managed(self.overlay), timeout=10,
                 what="the compositor done with the overlay")
        self.assert_click_reaches_client(*button, "where the card was")

    def test_second_start_without_a_tray_opens_the_settings(self):
        self.start({"/basic.ics": (200, ics())})
        second = self.desk.run_app_again()
        self.assertEqual(second.returncode, 0, second.stderr)
        main = wait_for(lambda: self.desk.window("Bannerfly — Impostazioni"), timeout=30,
                        what="the settings window")
        wait_for(lambda: self.desk.is_mapped(main), timeout=30, what="the settings shown")


if __name__ == "__main__":
    unittest.main()
