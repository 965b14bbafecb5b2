"""The settings window as the user sees it: two calendars added by hand, one
of them verified against a feed with a meeting in the next days, at the
default size and at the minimum size, which its size hints ask window
managers to keep. Screenshots are kept under BANNERFLY_SHOTS for a look by
eye."""

import os
import subprocess
import time
import unittest

from Xlib import X, Xutil

from harness import DesktopTestCase, FeedServer, ics, utc_stamp, wait_for

SETTINGS_TITLE = "Bannerfly — Impostazioni"
DEFAULT_SIZE = (520, 780)
MIN_SIZE = (460, 600)
DAY_MS = 24 * 60 * 60 * 1000
# Window rows below the hero scene, the only part of the page that animates.
HERO_BOTTOM = 170


def colour_count(path):
    """The number of distinct colours in an image."""
    out = subprocess.run(["identify", "-format", "%k", path], capture_output=True, text=True,
                         check=True, timeout=30).stdout
    return int(out)


class SettingsWindow(DesktopTestCase):
    def grab(self, w, top):
        """The window's pixels from `top` down (window coordinates)."""
        x, y, width, height = self.desk.geometry(w)
        root = self.desk.x.screen().root
        return root.get_image(x, y + top, width, height - top, X.ZPixmap, 0xFFFFFFFF).data

    def changed_rows(self, w, before):
        """How many pixel rows of the window below HERO_BOTTOM differ from `before`."""
        after = self.grab(w, HERO_BOTTOM)
        stride = self.desk.geometry(w)[2] * 4
        return sum(after[i:i + stride] != before[i:i + stride]
                   for i in range(0, min(len(after), len(before)), stride))

    def wait_still(self, w, top, what):
        """Waits until the window below `top` has not changed for 1.5 s."""
        frames = []

        def still():
            frames.append(self.grab(w, top))
            del frames[:-4]
            return len(frames) == 4 and all(f == frames[0] for f in frames)

        wait_for(still, timeout=30, interval=0.5, what=what)

    def settled_size(self, w):
        sizes = []

        def settled():
            sizes.append(self.desk.geometry(w)[2:])
            del sizes[:-3]
            return len(sizes) == 3 and len(set(sizes)) == 1 and sizes[0]

        return wait_for(settled, timeout=20, interval=0.5, what="a settled window size")

    def shot_not_blank(self, w, name):
        shot = self.desk.window_shot(w, name)
        # A page that did not paint is one flat colour; the real one has
        # gradients, emoji and text.
        self.assertGreater(colour_count(shot), 200, shot)
        return shot

    def test_two_calendars_one_verified_at_default_and_minimum_size(self):
        start = (int(time.time() * 1000) // 60000) * 60000 + DAY_MS
        meeting = ics(
            "UID:review-1\r\nSUMMARY:Revisione sprint «Q3»\r\n"
            f"DTSTART:{utc_stamp(start)}\r\nDTEND:{utc_stamp(start + 1800000)}\r\n"
            "DESCRIPTION:https://meet.google.com/abc-defg-hij\r\n")
        feeds = FeedServer({"/work/basic.ics": (200, meeting), "/home/basic.ics": (200, ics())})
        self.addCleanup(feeds.close)
        desk = self.desk
        desk.start_app()

        # First start: the page shows its window once the form is loaded.
        main = desk.wait_shown(SETTINGS_TITLE)
        self.assertEqual(self.settled_size(main), DEFAULT_SIZE)
        desk.xdotool("mousemove", 0, 0)  # no hover effects or tooltips in the shots

        # By keyboard: "+ Aggiungi" twice (the UFO, then the train; each
        # puts the keyboard in its new row's name, so back to the button
        # between them), then back to the first row's name (past the second
        # row's switch and the first row's test button, Verifica, e-mail,
        # address, remove button and five character buttons); then, in
        # document order, its five character buttons, remove button,
        # address, e-mail, Verifica.
        desk.focus(main)
        desk.keys("Tab", "space", "shift+Tab", "shift+Tab", "space", *["shift+Tab"] * 12)
        desk.type_text("Lavoro")
        desk.keys(*["Tab"] * 7)
        desk.type_text(feeds.url("/work/basic.ics"))
        desk.keys("Tab", "Tab")
        before = self.grab(main, HERO_BOTTOM)
        desk.keys("space")
        wait_for(lambda: "/work/basic.ics" in feeds.requests, timeout=30,
                 what="Verifica's download")
        # The result line is long enough to wrap under the buttons, which
        # moves everything below it; "Verifica in corso…" changes one line.
        wait_for(lambda: self.changed_rows(main, before) > 100, timeout=30,
                 what="the verified result line")

        # The second row: past the first row's test button, switched off,
        # named, its address typed; the focus left on its Verifica, so that
        # no text caret blinks in the shots.
        desk.keys("Tab", "Tab", "space", "Tab")
        desk.type_text("Famiglia")
        desk.keys(*["Tab"] * 7)
        desk.type_text(feeds.url("/home/basic.ics"))
        desk.keys("Tab", "Tab")
        self.wait_still(main, HERO_BOTTOM, "the form at rest")
        self.shot_not_blank(main, "settings-520x780")
        # Nothing is stored before Salva, so the overlay has not seen them.
        self.assertFalse(os.path.exists(desk.settings_path()))
        self.assertNotIn("/home/basic.ics", feeds.requests)

        desk.xdotool("windowsize", main.id, *MIN_SIZE)
        self.assertEqual(self.settled_size(main), MIN_SIZE)
        self.wait_still(main, HERO_BOTTOM, "the page at rest at the minimum size")
        self.shot_not_blank(main, "settings-460x600")

        # The rest of the page, scrolled into view: the preferences and the footer.
        desk.keys("End")
        self.wait_still(main, 0, "the scrolled page at rest")
        self.shot_not_blank(main, "settings-460x600-end")

        # The minimum is the one a window manager applies: the size hints.
        # (This desktop has no window manager, so X itself would take any size.)
        hints = main.get_wm_normal_hints()
        self.assertTrue(hints.flags & Xutil.PMinSize)
        self.assertEqual((hints.min_width, hints.min_height), MIN_SIZE)


if __name__ == "__main__":
    unittest.main()
