"""A crossing draws cleanly whichever renderer the desktop asks WebKit for:
with the default one and with WEBKIT_DISABLE_DMABUF_RENDERER=1 (which many
desktops set), the UFO and its banner never leave copies of older frames
behind, and nothing of the flight stays on screen once it is over."""

import time
import unittest

from harness import DesktopTestCase, FeedServer, ics, wait_for

WIDTH, HEIGHT = 1600, 900
WALLPAPER = 0xD8DCE0
BAND_Y, BAND_ROWS = 80, 180  # the rows the convoy covers at every point of its bob
# A clean saucer with its banner covers at most about 750 columns; a trail
# behind it soon covers the whole width.
MOST_COLUMNS = 900


class Renderers(DesktopTestCase):
    screen = (WIDTH, HEIGHT)

    def band(self):
        return self.desk.grab(0, BAND_Y, WIDTH, BAND_ROWS)

    def drawn_columns(self, pixels):
        return {i % WIDTH for i, p in enumerate(pixels) if p != WALLPAPER}

    def fly_ufo(self, environment):
        self.desk.env.update(environment)
        self.desk.plain_window(0, 0, WIDTH, HEIGHT, color=WALLPAPER)
        feeds = FeedServer({"/basic.ics": (200, ics())})
        self.addCleanup(feeds.close)
        self.desk.write_one_calendar(feeds.url("/basic.ics"), speed_factor=0.7)
        self.desk.start_app()
        wait_for(lambda: "/basic.ics" in feeds.requests, timeout=60,
                 what="the overlay page's first download")
        self.assertEqual(self.drawn_columns(self.band()), set(), "the idle overlay shows something")

        # The first demonstration flight is a flyby; a request that comes
        # before the page listens is lost, so it is asked for again.
        for _ in range(4):
            self.desk.action("demo")
            try:
                wait_for(lambda: self.drawn_columns(self.band()), timeout=8, interval=0.05,
                         what="the flyby")
                break
            except AssertionError:
                continue
        else:
            self.fail("no flyby showed up")

        widest = 0
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline:
            columns = len(self.drawn_columns(self.band()))
            widest = max(widest, columns)
            if columns == 0:
                break
            time.sleep(0.1)
        self.assertGreater(widest, 150, "the saucer and its banner were hardly drawn")
        self.assertLessEqual(widest, MOST_COLUMNS, "the flyby left copies of older frames behind")
        # Gone for good: the band stays clear.
        time.sleep(1)
        self.assertEqual(self.drawn_columns(self.band()), set(), "the flight left pixels behind")

    def test_default_renderer(self):
        self.fly_ufo({})

    def test_dmabuf_renderer_disabled(self):
        self.fly_ufo({"WEBKIT_DISABLE_DMABUF_RENDERER": "1"})


if __name__ == "__main__":
    unittest.main()
