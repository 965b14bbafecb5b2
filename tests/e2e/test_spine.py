"""The program starts as one instance with a hidden settings window and a
transparent, click-through overlay over the screen; a second start hands
over; the quit action ends it cleanly."""

import time
import unittest

from harness import SCREEN_H, SCREEN_W, DesktopTestCase, FeedServer, ics, wait_for


class Spine(DesktopTestCase):
    def test_windows_second_start_and_quit(self):
        feeds = FeedServer({"/basic.ics": (200, ics())})
        self.addCleanup(feeds.close)
        self.desk.write_one_calendar(feeds.url("/basic.ics"))
        app = self.desk.start_app()

        overlay = self.desk.window("Bannerfly Overlay")
        wait_for(lambda: self.desk.is_mapped(overlay), what="the overlay mapped")
        wait_for(lambda: self.desk.geometry(overlay) == (0, 0, SCREEN_W, SCREEN_H),
                 what="the overlay covering the screen")
        self.assertEqual(self.desk.motif_decorations(overlay), 0)
        wait_for(lambda: self.desk.input_shape(overlay) == [(0, 0, 1, 1)],
                 what="a 1x1 input shape")

        # The settings window starts hidden (GTK creates its X window only
        # when it is first shown).
        hidden = self.desk.window("Bannerfly — Impostazioni")
        self.assertTrue(hidden is None or not self.desk.is_mapped(hidden))

        # The overlay page's script ran: it loaded the settings and fetched the feed.
        wait_for(lambda: "/basic.ics" in feeds.requests, what="the overlay's feed download")

        started = time.monotonic()
        second = self.desk.run_app_again()
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertLess(time.monotonic() - started, 8)
        main = wait_for(lambda: self.desk.window("Bannerfly — Impostazioni"), what="main")
        wait_for(lambda: self.desk.is_mapped(main), what="main shown by the second start")
        self.assertEqual(app.poll(), None)

        self.desk.action("quit")
        self.assertEqual(app.wait(10), 0, self.desk.app_output())


if __name__ == "__main__":
    unittest.main()
