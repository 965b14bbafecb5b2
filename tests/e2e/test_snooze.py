"""The final alarm's snooze and the tray menu, on screen: a meeting 70 s
ahead raises its final alarm at once; "⏰ Posticipa" ends it, and the same
alarm comes back when the meeting starts. The tray's menu, read and clicked
over D-Bus as a tray host does, lists the meeting, opens its link, and
pauses and resumes the reminders."""

import time
import unittest

from harness import SCREEN_H, FeedDesktopTestCase, ics, utc_stamp, wait_for

LEAD_S = 70
# The card's padding and border on the right of its buttons, and a point
# well inside the last button, "⏰ Posticipa" (about 130 px wide).
CARD_RIGHT_PX = 28
INTO_LAST_BUTTON_PX = 60


class Snooze(FeedDesktopTestCase):
    def menu_labels(self):
        """(label, enabled) of each entry, or "---" for a separator; an entry
        with a submenu also has its entries' (label, enabled)."""
        def labels(entries):
            return [label if label == "---" else
                    (label, enabled, labels(children)) if children else (label, enabled)
                    for _, label, enabled, children in entries]
        return labels(self.desk.tray_menu())

    def click_menu(self, *path):
        """Clicks the entry at this position (and in its submenu, the next)."""
        entries = self.desk.tray_menu()
        for position in path[:-1]:
            entries = entries[position][3]
        self.desk.click_tray_item(entries[path[-1]][0])

    def card_shown(self):
        return self.desk.clickable(self.overlay)

    def test_snoozed_alarm_comes_back_at_the_start(self):
        now = time.time()
        start = now + LEAD_S
        self.feeds.routes["/basic.ics"] = (200, ics(
            f"UID:snooze@test\r\nDTSTAMP:{utc_stamp(now * 1000)}\r\n"
            f"DTSTART:{utc_stamp(start * 1000)}\r\nDTEND:{utc_stamp((start + 1800) * 1000)}\r\n"
            "SUMMARY:Sprint review\r\nLOCATION:https://meet.google.com/abc-defg-hij\r\n"))
        self.desk.write_one_calendar(self.feeds.url("/basic.ics"), reminders=(1,))
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)
        self.desk.start_app()
        self.overlay = self.desk.window("Bannerfly Overlay")

        wait_for(self.card_shown, timeout=45, what="the final alarm")
        starts_at = time.strftime("%H:%M", time.localtime(start))
        self.assertEqual(self.menu_labels(), [
            (f"{starts_at} «Sprint review»", True,
             [("Entra", True), ("Non ricordare più «Sprint review»", True)]), "---",
            ("Pausa promemoria per 1 ora", True), "---",
            ("Impostazioni…", True), ("Prova animazione ✨", True), ("Esci", True)])
        link = "https://meet.google.com/abc-defg-hij"
        self.click_menu(0, 0)
        wait_for(lambda: self.desk.opened_urls() == link + "\n", timeout=10,
                 what="the meeting's link opened from the menu")

        time.sleep(2.5)  # the card settles in
        self.desk.screenshot("snooze-card")
        x, y, w, h = self.card_shown()[0]
        self.desk.xdotool("mousemove", x + w - CARD_RIGHT_PX - INTO_LAST_BUTTON_PX, y + h - 46,
                          "click", 1)
        clicked = time.time()
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)
        self.assertLess(clicked, start - 30, "snoozed too late to come back at the start")
        wait_for(lambda: not self.card_shown(), timeout=10, what="the alarm's end")
        self.assertEqual(self.desk.opened_urls(), link + "\n")  # nothing more

        # Back at the start: the next five-second pass, then the saucer's
        # two-second arrival before the card takes clicks.
        wait_for(self.card_shown, timeout=start - time.time() + 20, interval=0.2,
                 what="the snoozed alarm")
        back = time.time()
        self.assertGreaterEqual(back, start)
        self.assertLess(back, start + 10)
        print(f"snoozed {start - clicked:.1f} s before the start, back {back - start:.1f} s after it")
        time.sleep(2.5)
        self.desk.screenshot("snooze-back")

        self.click_menu(2)
        wait_for(lambda: self.menu_labels()[2][0].startswith("Riprendi"), timeout=10,
                 what="the pause in the menu")
        self.assertRegex(self.menu_labels()[2][0],
                         r"^Riprendi i promemoria \(in pausa fino alle \d\d:\d\d\)$")
        self.click_menu(2)
        wait_for(lambda: self.menu_labels()[2] == ("Pausa promemoria per 1 ora", True),
                 timeout=10, what="the end of the pause in the menu")


if __name__ == "__main__":
    unittest.main()
