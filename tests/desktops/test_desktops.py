"""The overlay's cases (tests/e2e/overlay_cases.py) on the newer desktops,
whose compositors run from the Debian 13 root (`make test-desktops`):
GNOME 48 (mutter 48 headless, the program on XWayland), KDE Plasma 6
(kwin_wayland 6.3) and sway 1.10 (headless, drawing in software), the last
two with the overlay as a layer surface (sway 1.10 gets sway 1.7's own
checks too). Each desktop's class runs on its own: `test_desktops.py
Gnome48`."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))

import overlay_cases  # noqa: E402
import test_sway_session  # noqa: E402
from harness import SwayDesktop  # noqa: E402
from kwin_desktop import KWinDesktop  # noqa: E402
from mutter_headless_desktop import MutterHeadlessDesktop  # noqa: E402


class Gnome48(overlay_cases.OverlayCases):
    desk_class = MutterHeadlessDesktop
    shots = "gnome48"


class KWin6(overlay_cases.OverlayCases):
    desk_class = KWinDesktop
    shots = "kwin6"


class Sway110(test_sway_session.SwaySession):
    desk_class = staticmethod(lambda: SwayDesktop(root=True))
    shots = "sway110"


if __name__ == "__main__":
    unittest.main()
