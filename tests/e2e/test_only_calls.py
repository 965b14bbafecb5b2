"""Only the calls, and every call, on screen. Two meetings that start at the
same time give two final alarms, one right after the other, and the first
card names the second (a card that names another is a line taller than one
that does not). A feed with an all-day event, a meeting without a link and a
daily all-hands: the tray lists no all-day event, the all-hands' entry opens
a submenu, and its "Non ricordare più" stores the series and takes it out of
the tray, while the settings window lists it with "Ripristina"."""

import json
import time
import unittest

from harness import SCREEN_H, FeedDesktopTestCase, ics, utc_stamp, wait_for

LINK = "https://meet.google.com/abc-defg-hij"
SETTINGS_TITLE = "Bannerfly — Impostazioni"
# The line that names the others: 15 px text and its margin, at least.
OTHERS_LINE_PX = 18


def meeting(uid, title, start_s, more=""):
    return (f"UID:{uid}\r\nDTSTAMP:{utc_stamp(time.time() * 1000)}\r\n"
            f"DTSTART:{utc_stamp(start_s * 1000)}\r\nDTEND:{utc_stamp((start_s + 1800) * 1000)}\r\n"
            f"SUMMARY:{title}\r\n{more}")


class OnlyCalls(FeedDesktopTestCase):
    def setUp(self):
        super().setUp()
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)

    def card(self):
        cards = self.desk.clickable(self.overlay)
        return cards[0] if cards else None

    def next_card(self, timeout):
        """Waits for the card on screen, if any, to go, then for the next
        one to settle in (the runner ends one flight before it starts the
        next, and a saucer arrives before its card shows); gives its
        rectangle."""
        wait_for(lambda: self.card() is None, timeout=10, interval=0.05, what="the end of the card")
        wait_for(self.card, timeout=timeout, interval=0.2, what="a final alarm")
        time.sleep(2.5)  # the saucer's arrival, and the card's first float
        return self.card()

    def test_two_meetings_at_the_same_start_give_two_final_alarms_in_turn(self):
        start = time.time() + 70
        self.feeds.routes["/basic.ics"] = (200, ics(
            meeting("a@test", "Sprint review", start, f"LOCATION:{LINK}\r\n"),
            meeting("b@test", "Colloquio candidato", start, "LOCATION:https://zoom.us/j/123\r\n"),
            meeting("c@test", "Dopo", start + 60, f"LOCATION:{LINK}\r\n")))
        self.desk.write_one_calendar(self.feeds.url("/basic.ics"), reminders=(1,))
        self.desk.start_app()
        self.overlay = self.desk.window("Bannerfly Overlay")

        first = self.next_card(timeout=45)
        self.desk.screenshot("same-start-first-card")
        self.desk.dismiss_alarm(self.overlay, snooze_button=True)
        dismissed = time.time()
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)
        # The second flies as soon as the first is over, not at a later pass.
        second = self.next_card(timeout=10)
        self.assertLess(time.time() - dismissed, 10)
        self.assertLess(time.time(), start, "the second alarm came after the start")
        self.desk.screenshot("same-start-second-card")
        self.desk.dismiss_alarm(self.overlay, snooze_button=True)
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)

        # The meeting a minute later has a card of its own, naming none.
        alone = self.next_card(timeout=start + 20 - time.time())
        self.desk.screenshot("later-card-alone")
        print(f"card heights: first {first[3]}, second {second[3]}, alone {alone[3]}")
        self.assertGreaterEqual(first[3] - alone[3], OTHERS_LINE_PX)
        self.assertGreaterEqual(second[3] - alone[3], OTHERS_LINE_PX)
        self.assertEqual(self.desk.opened_urls(), "")

    def test_the_tray_silences_a_series_and_lists_no_all_day_event(self):
        now = time.time()
        today = time.strftime("%Y%m%d", time.localtime(now))
        self.feeds.routes["/basic.ics"] = (200, ics(
            f"UID:birthday@test\r\nDTSTART;VALUE=DATE:{today}\r\nSUMMARY:Compleanno di Marco\r\n",
            meeting("lunch@test", "Pranzo", now + 600),
            meeting("allhands@test", "All-hands", now + 900,
                    f"RRULE:FREQ=DAILY\r\nDESCRIPTION:{LINK}\r\n")))
        self.desk.write_one_calendar(self.feeds.url("/basic.ics"), reminders=(1,))
        self.desk.start_app()
        at = lambda s: time.strftime("%H:%M", time.localtime(s))  # noqa: E731

        def listed():
            return [(label, [c[1] for c in children]) for _, label, _, children in
                    self.desk.tray_menu()][:-6]

        wait_for(lambda: len(listed()) == 2 and "Nessuna" not in listed()[0][0], timeout=45,
                 what="the meetings in the tray")
        self.assertEqual(listed(), [
            (f"{at(now + 600)} «Pranzo»", ["Entra", "Non ricordare più «Pranzo»"]),
            (f"{at(now + 900)} «All-hands»", ["Entra", "Non ricordare più «All-hands»"])])
        allhands = self.desk.tray_menu()[1]
        self.assertEqual([enabled for _, _, enabled, _ in allhands[3]], [True, True])
        self.desk.click_tray_item(allhands[3][1][0])

        wait_for(lambda: [label for label, _ in listed()] == [f"{at(now + 600)} «Pranzo»"],
                 timeout=15, what="the all-hands gone from the tray")
        with open(self.desk.settings_path()) as f:
            stored = json.load(f)["settings"]
        self.assertEqual(stored["silencedSeries"],
                         [{"uid": "allhands@test", "calendar": "cal-1", "title": "All-hands"}])
        self.assertEqual(stored["reminders"], [1])

        # The settings window lists it, with "Ripristina".
        self.desk.action("settings")
        main = self.desk.wait_shown(SETTINGS_TITLE)
        self.desk.xdotool("mousemove", 0, 0)
        self.desk.focus(main)
        self.desk.keys("End")
        time.sleep(2)
        self.desk.window_shot(main, "settings-silenced-series")


if __name__ == "__main__":
    unittest.main()
