"""Every character flies in the real program: for each of the five, a
flight shows its crossing in the part of the screen where that character
travels, and its final alarm dims the screen under an alert card.
Screenshots of both are kept under BANNERFLY_SHOTS for a look by eye.

The tray's demonstration flight flies the character of the first enabled
calendar, so each character gets a program of its own with one calendar.
Demonstration flights take their stage in turn (crossing, hover, final alarm);
a request that comes while a flight is on screen only moves that turn on, so
one extra request during the crossing makes the next flight the final alarm.
The snail has one act for every stage: a trip timed to end at the meeting's
start, then its alarm. It flies for a meeting of its calendar's feed that
starts a few seconds ahead, so that the trip is short.
"""

import time
import unittest

from harness import (MeetingSoon, SCREEN_H, SCREEN_W, DesktopTestCase, FeedServer, brightness, ics,
                     wait_for)

WALLPAPER = 0xD8DCE0  # a light desktop, so that the dim layer shows


class Route:
    """Where a character is drawn on an 800 px high screen: the rows its
    crossing covers at every point of its bob, whether it travels to the
    left, the box in which its alert card shows its title and countdown, and
    a corner that its dim layer darkens most (each theme's glow lies
    elsewhere) and that nothing of its flight covers."""

    def __init__(self, top, bottom, leftwards, card, corner):
        self.top, self.bottom, self.leftwards = top, bottom, leftwards
        self.card, self.corner = card, corner


TOP_LEFT = (0, 0, 200, 100)  # above the starfield's first dot
BOTTOM_LEFT = (0, 700, 200, 100)

ROUTES = {
    # The convoys' top edges: UFO 112-144, plane 98-126 (with 113 px of
    # sprite), cat 10-14, train 608-612, snail 648-652.
    "ufo": Route(130, 200, True, (480, 560, 320, 90), BOTTOM_LEFT),
    "plane": Route(130, 200, True, (480, 290, 320, 90), BOTTOM_LEFT),
    "cat": Route(18, 70, True, (480, 510, 320, 90), BOTTOM_LEFT),
    "train": Route(625, 715, True, (480, 240, 320, 90), TOP_LEFT),
    "snail": Route(660, 740, False, (870, 370, 320, 90), TOP_LEFT),
}



class Characters(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.desk.plain_window(0, 0, SCREEN_W, SCREEN_H, color=WALLPAPER)
        # The pointer stays out of every path: the overlay's input shape then
        # changes only when a flight ends.
        self.desk.xdotool("mousemove", SCREEN_W - 2, SCREEN_H - 2)

    def start(self, character, routes=None, reminders=(10, 5, 1)):
        """Starts the program with one calendar of the character. Its feed
        is empty unless routes are given; its download shows that the
        overlay page has started."""
        feeds = FeedServer()
        feeds.routes = {"/basic.ics": (200, ics())} if routes is None else routes
        self.addCleanup(feeds.close)
        # "Veloce": shorter crossings.
        self.desk.write_one_calendar(feeds.url("/basic.ics"), character=character,
                                     speed_factor=0.7, reminders=reminders)
        self.desk.start_app()
        self.overlay = self.desk.window("Bannerfly Overlay")
        wait_for(lambda: self.desk.is_mapped(self.overlay), what="the overlay mapped")
        self.desk.watch_input_shape(self.overlay)
        wait_for(lambda: "/basic.ics" in feeds.requests, timeout=60,
                 what="the overlay page's first download")
        time.sleep(1)  # the page reads the feed, then starts to listen
        self.route = ROUTES[character]
        self.character = character

    # ------------------------------------------------------------ looking
    def band(self):
        r = self.route
        return self.desk.grab(0, r.top, SCREEN_W, r.bottom - r.top)

    def drawn_columns(self):
        """The columns of the character's band where anything but the
        desktop shows."""
        return {i % SCREEN_W for i, p in enumerate(self.band()) if p != WALLPAPER}

    def dimmed(self):
        # The glows leave about a third of the desktop's brightness there.
        return brightness(self.desk.grab(*self.route.corner)) < 0.6 * brightness([WALLPAPER])

    def card_edges(self):
        """Sharp steps of brightness between neighbouring pixels in the
        card's box: the strokes of its text. The dim layer alone is smooth."""
        x, y, w, h = self.route.card
        levels = [brightness([p], 1) for p in self.desk.grab(x, y, w, h)]
        return sum(1 for i in range(len(levels) - 1)
                   if (i + 1) % w and abs(levels[i] - levels[i + 1]) > 80)

    def flight_ended(self):
        # During a flight the shape follows the clickable elements; the end
        # leaves the corner pixel alone.
        changed = any(self.desk.is_input_shape_event(e, self.overlay) for e in self.desk.x_events())
        return changed and self.desk.input_shape(self.overlay) == [(0, 0, 1, 1)]

    def wait_for_end(self):
        # The overlay turns click-through when the host is told the flight is
        # over; the page clears its own flag a moment later, and a request
        # that comes before that is dropped.
        wait_for(self.flight_ended, timeout=40, what="the end of the flight")
        time.sleep(1)

    # ------------------------------------------------------------ flying
    def ask_for_flight(self, shows_up):
        """Asks for a demonstration flight until shows_up() holds. The page
        listens to such requests only once its first download is over, and
        a request lost before that does not count."""
        for _ in range(4):
            self.desk.x_events()
            self.desk.action("demo")
            try:
                return wait_for(shows_up, timeout=6, interval=0.05, what="a flight")
            except AssertionError:
                continue
        self.fail(f"no flight of the {self.character} showed up")

    def crossing(self, demo=True):
        """Asks for a demonstration flight (or waits for the reminder's),
        waits for its crossing to be well inside the screen, asserts it
        drawn, and takes its screenshot."""
        leftwards = self.route.leftwards

        def shows_up():  # a final alarm's dim layer does not count
            return len(self.drawn_columns()) > 40 and not self.dimmed()

        if demo:
            columns = self.ask_for_flight(shows_up)
        else:
            columns = wait_for(shows_up, timeout=40, interval=0.05, what="the reminder's flight")
        # The moment to shoot: the leading edge a little past the middle of
        # the screen, where the whole character is in sight.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            columns = self.drawn_columns()
            if leftwards and min(columns, default=SCREEN_W) < SCREEN_W * 0.45:
                break
            if not leftwards and max(columns, default=0) > SCREEN_W * 0.55:
                break
            time.sleep(0.05)
        self.desk.screenshot(f"{self.character}-crossing")
        self.assertFalse(self.dimmed(), f"a final alarm instead of the {self.character}'s crossing")
        self.assertGreater(len(columns), 150,
                           f"the {self.character}'s crossing covers too little of its band")

    def alarm(self):
        """Waits for the final alarm, asserts the dim layer and the card, and
        takes its screenshot."""
        wait_for(self.dimmed, timeout=60, interval=0.1, what="the dim layer")
        # The dim layer fades in over 0.9 s; the cat's card falls and
        # bounces, the plane's drops in over 1.5 s.
        time.sleep(2.5)
        self.desk.screenshot(f"{self.character}-alarm")
        self.assertTrue(self.dimmed())
        self.assertGreater(self.card_edges(), 200,
                           f"no alert card of the {self.character} over the dim layer")

    def next_flight_dims(self):
        """Asks for the next flight and follows it until it dims the screen
        (True), or ends without doing so or never shows (False)."""
        before = self.band()
        self.desk.x_events()
        self.desk.action("demo")
        asked = time.monotonic()

        def outcome():
            if self.dimmed():
                return "alarm"
            if self.flight_ended():
                time.sleep(1)  # see wait_for_end
                return "ended"
            # A request that came while the page still had its last flight
            # on is dropped, and only moves the turn on.
            if time.monotonic() - asked > 10 and self.band() == before:
                return "dropped"
            return None

        return wait_for(outcome, timeout=40, what="the next flight") == "alarm"

    def fly_crossing_then_alarm(self, character):
        self.start(character)
        self.crossing()
        # During the crossing: only moves the turn on, to the final alarm.
        self.desk.action("demo")
        self.wait_for_end()
        # A request lost at start-up or an extra one shifts the turn: then a
        # crossing comes instead, ends without dimming the screen, and the
        # next request follows.
        for _ in range(4):
            if self.next_flight_dims():
                break
        self.alarm()

    # ------------------------------------------------------------ tests
    def test_ufo(self):
        self.fly_crossing_then_alarm("ufo")

    def test_train(self):
        self.fly_crossing_then_alarm("train")

    def test_cat(self):
        self.fly_crossing_then_alarm("cat")

    def test_plane(self):
        self.fly_crossing_then_alarm("plane")

    def test_snail(self):
        # Reminded a minute ahead of a meeting that starts 20 s after the
        # download: the first check, 5 s after it, sends the snail on a trip
        # of about 15 s along the bottom, then its alarm comes on arrival.
        self.start("snail", routes=MeetingSoon(20, "Giro lumache 🐌 «Q3»"), reminders=[1])
        self.crossing(demo=False)
        self.alarm()


if __name__ == "__main__":
    unittest.main()
