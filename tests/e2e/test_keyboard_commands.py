"""The final alarm answered from the keyboard: `bannerfly --join`, `--snooze`
and `--dismiss` sent to the running instance, with their exit codes and
messages, and the global shortcuts registered with a stand-in for the
desktop's portal on the private bus, whose Activated signal joins."""

import time
import unittest

from fake_services import PORTAL_PATH, V, FakeShortcutsPortal
from harness import APP_ID, FeedAndLinksTestCase, ics, utc_stamp, wait_for

LINK_1 = "https://meet.google.com/aaa-bbbb-ccc"
LINK_2 = "https://meet.google.com/ddd-eeee-fff"


def meeting(uid, start, link):
    return (f"UID:{uid}\r\nDTSTAMP:{utc_stamp(start * 1000)}\r\n"
            f"DTSTART:{utc_stamp(start * 1000)}\r\nDTEND:{utc_stamp((start + 1800) * 1000)}\r\n"
            f"SUMMARY:Riunione {uid}\r\nDESCRIPTION:{link}\r\n")


class KeyboardCommands(FeedAndLinksTestCase):
    def start(self, *meetings):
        """Serves the meetings (uid, seconds from now, link) with a final alarm
        only, and starts the program; gives the overlay."""
        now = time.time()
        self.feeds.routes["/basic.ics"] = (200, ics(*(meeting(uid, now + lead, link)
                                                      for uid, lead, link in meetings)))
        self.desk.write_one_calendar(self.feeds.url("/basic.ics"), reminders=(1,))
        self.desk.start_app()
        return self.desk.window("Bannerfly Overlay")

    def command(self, flag):
        result = self.desk.run_command(flag)
        return result.returncode, result.stderr.strip()

    def test_flags_answer_the_alarm_and_say_when_nothing_applies(self):
        self.assertEqual(self.command("--join"),
                         (1, "bannerfly: Bannerfly non è in esecuzione: avvialo, poi riprova."))
        # Both final alarms are due at once; the second flies after the first.
        overlay = self.start(("m1", 70, LINK_1), ("m2", 75, LINK_2))
        card = lambda: self.desk.clickable(overlay)  # noqa: E731
        wait_for(card, timeout=45, what="the first final alarm")
        self.assertEqual(self.command("--snooze"), (0, ""))
        wait_for(lambda: not card(), timeout=10, what="the snoozed alarm's end")

        wait_for(card, timeout=20, what="the second final alarm")
        time.sleep(2.5)
        self.desk.screenshot("keyboard-second-alarm")
        self.assertEqual(self.command("--join"), (0, ""))
        wait_for(lambda: self.desk.opened_urls() == LINK_2 + "\n", timeout=10,
                 what="the second meeting's link")
        wait_for(lambda: not card(), timeout=10, what="the joined alarm's end")

        # Nothing on screen: snooze and dismiss have nothing to answer; join
        # opens the meeting starting soonest, the snoozed one, once.
        for flag in ("--snooze", "--dismiss"):
            self.assertEqual(self.command(flag), (1, "bannerfly: Nessun allarme sullo schermo."))
        self.assertEqual(self.command("--join"), (0, ""))
        self.assertEqual(self.command("--join"), (0, ""))  # pressed twice: opened once
        wait_for(lambda: self.desk.opened_urls() == LINK_2 + "\n" + LINK_1 + "\n", timeout=10,
                 what="the first meeting's link")
        time.sleep(1)
        self.assertEqual(self.desk.opened_urls(), LINK_2 + "\n" + LINK_1 + "\n")

        both = self.desk.run_command("--join", "--dismiss")
        self.assertEqual((both.returncode, both.stderr.strip()),
                         (1, "bannerfly: usa una sola opzione tra --join, --snooze e --dismiss"))
        # A plain second start still opens the settings.
        self.assertEqual(self.desk.run_app_again().returncode, 0)
        self.desk.wait_shown("Bannerfly — Impostazioni")

    def test_portal_shortcuts_are_registered_and_join(self):
        bus = self.desk.fake_bus()
        portal = FakeShortcutsPortal(bus)
        overlay = self.start(("m1", 70, LINK_1))
        wait_for(lambda: len(portal.bound) == 3, timeout=20, what="the shortcuts bound")
        self.assertEqual(portal.registered_apps, [APP_ID])
        self.assertEqual(portal.bound, {
            "join": {"description": "Entra nella riunione", "preferred_trigger": "CTRL+ALT+E"},
            "snooze": {"description": "Posticipa l'allarme", "preferred_trigger": "CTRL+ALT+P"},
            "dismiss": {"description": "Ignora l'allarme", "preferred_trigger": "CTRL+ALT+I"},
        })
        card = lambda: self.desk.clickable(overlay)  # noqa: E731
        wait_for(card, timeout=45, what="the final alarm")

        # The same signal from anyone but the portal is not listened to.
        impostor = self.desk.fake_bus()
        sender, session = portal.sessions[-1]
        impostor.emit(PORTAL_PATH, "org.freedesktop.portal.GlobalShortcuts", "Activated",
                      V("(osta{sv})", (session, "join", 0, {})), destination=sender)
        time.sleep(2)
        self.assertEqual(self.desk.opened_urls(), "")
        self.assertTrue(card())

        portal.activate("join")
        wait_for(lambda: self.desk.opened_urls() == LINK_1 + "\n", timeout=10,
                 what="the link opened by the shortcut")
        wait_for(lambda: not card(), timeout=10, what="the alarm's end")
        time.sleep(1)
        self.assertEqual(self.desk.opened_urls(), LINK_1 + "\n")


if __name__ == "__main__":
    unittest.main()
