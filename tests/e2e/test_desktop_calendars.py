"""The desktop's calendars (Evolution Data Server) as sources, in the real
program: the registry and the calendar factory are started over the
desktop's private session bus by D-Bus activation, calendars are defined by
source files in its temporary home and changed through the service's own
API. A local calendar's meetings reach the overlay (its final alarm with the
join link; a moved instance at its new time only; a cancelled meeting and a
declined invitation quiet); an event moved while the program runs moves the
next reminder within seconds; a CalDAV calendar on a local radicale gets a
meeting added on the server; a chosen calendar removed from the desktop
flies nothing; and without the service on the bus the rest works as before.

The delays measured from a change in the service to the overlay's agenda
are printed."""

import datetime
import json
import os
import signal
import statistics
import subprocess
import time
import unittest
import zoneinfo

from eds import (CALENDAR_SERVICES, CalDavServer, DesktopCalendars, OWNER, OwnServicesDesktop,
                 tray_labels, tray_meetings, wait_until)
from harness import (BIN, SCREEN_H, SCREEN_W, DesktopTestCase, FeedServer, ics,
                     utc_stamp, wait_for)

FEED_BIN = os.environ.get("BANNERFLY_FEED_BIN", os.path.join(os.path.dirname(BIN), "bannerfly-feed"))
WALLPAPER = 0xD8DCE0
LINK = "https://meet.google.com/abc-defg-hij"
SETTINGS_TITLE = "Bannerfly — Impostazioni"
# The final alarm's card: its padding on the left of its first button,
# "Entra nel Meet", and a point well inside that button.
CARD_LEFT_PX = 28
INTO_FIRST_BUTTON_PX = 60


def clock(t):
    return time.strftime("%H:%M", time.localtime(t))


def stamp(t, zone=None):
    """A DTSTART-like value: UTC, or the wall-clock time in `zone` with its TZID."""
    if zone is None:
        return ":" + utc_stamp(t * 1000)
    wall = datetime.datetime.fromtimestamp(t, zoneinfo.ZoneInfo(zone))
    return f";TZID={zone}:" + wall.strftime("%Y%m%dT%H%M%S")


def event(uid, start, title, *more, zone=None):
    lines = [f"UID:{uid}", f"DTSTAMP:{utc_stamp(time.time() * 1000)}",
             f"DTSTART{stamp(start, zone)}", f"DTEND{stamp(start + 1800, zone)}",
             f"SUMMARY:{title}", *more]
    return "".join(line + "\r\n" for line in lines)


def desktop_entry(uid, character="ufo", entry_id="desk-1", name="Lavoro"):
    return {"id": entry_id, "name": name, "desktopSource": uid, "character": character,
            "enabled": True}


class WithCalendarService(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.cals = DesktopCalendars(self.desk)
        self.desk.plain_window(0, 0, SCREEN_W, SCREEN_H, color=WALLPAPER)
        self.desk.record_opened_urls()
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)

    def start(self, *calendars, reminders=(1,)):
        self.desk.write_settings({"calendars": list(calendars), "reminders": list(reminders),
                                  "soundEnabled": False, "escalationEnabled": True,
                                  "speedFactor": 0.7})
        self.desk.start_app()
        self.overlay = self.desk.window("Bannerfly Overlay")

    def meetings(self, expected, timeout=45, what="the agenda"):
        """Waits until the tray lists these meetings; gives the time it took."""
        return wait_until(lambda: tray_meetings(self.desk) == expected, timeout,
                          f"{what}: {expected} (the tray lists {tray_meetings(self.desk)})")[1]

    def card(self):
        return self.desk.clickable(self.overlay)

    def feed_tool(self, *args):
        return subprocess.run([FEED_BIN, *args], env=self.desk.env, capture_output=True,
                              text=True, timeout=60)

    def test_a_local_calendar_flies_its_final_alarm_and_keeps_quiet_what_is_quiet(self):
        cals = self.cals
        cals.add_local("work", "Lavoro")
        now = time.time()
        final = now + 75
        standup = now + 600
        moved_to = now + 1200
        cals.create("work",
                    event("final@test", final, "Sprint review", f"LOCATION:{LINK}"),
                    event("cancelled@test", final, "Annullata", "STATUS:CANCELLED"),
                    event("declined@test", final, "Rifiutata",
                          "ORGANIZER:mailto:capo@example.com",
                          f"ATTENDEE;PARTSTAT=DECLINED:mailto:{OWNER.upper()}"),
                    # In a zone of its own, which the service defines (the
                    # machine's is UTC): its instants are Rome's wall clock.
                    event("standup@test", standup, "Standup", "RRULE:FREQ=DAILY;COUNT=3",
                          zone="Europe/Rome"))
        cals.modify("work", event("standup@test", moved_to, "Standup spostato",
                                  f"RECURRENCE-ID{stamp(standup, 'Europe/Rome')}",
                                  zone="Europe/Rome"))

        # The diagnostic command reads the calendar as the program does.
        listed = self.feed_tool("--desktop")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn("work\tLavoro\tOn This Computer\n", listed.stdout)
        read = self.feed_tool("--desktop", "work")
        self.assertEqual(read.returncode, 0, read.stderr)
        self.assertEqual([(e["title"], e["start"] // 1000, e["link"]) for e in json.loads(read.stdout)],
                         [("Sprint review", int(final), LINK),
                          ("Standup spostato", int(moved_to), None)])
        self.assertIn("2 annullati o rifiutati esclusi (1 annullati, 1 rifiutati)", read.stderr)

        self.start(desktop_entry("work"))
        self.meetings([f"{clock(final)} «Sprint review»", f"{clock(moved_to)} «Standup spostato»"])
        wait_for(self.card, timeout=final - 60 - time.time() + 20, what="the final alarm")
        time.sleep(2.5)  # the card settles in
        self.desk.screenshot("desktop-calendar-alarm")
        x, y, w, h = self.card()[0]
        self.desk.xdotool("mousemove", x + CARD_LEFT_PX + INTO_FIRST_BUTTON_PX, y + h - 46,
                          "click", 1)
        wait_for(lambda: self.desk.opened_urls(), timeout=10, what="the meeting's link opened")
        self.assertEqual(self.desk.opened_urls(), LINK + "\n")
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)
        wait_for(lambda: not self.card(), timeout=15, what="the alarm's end")
        # The cancelled and the declined meeting start with it: neither flies.
        time.sleep(12)
        self.assertEqual(self.card(), [], "a second alarm flew")

    def test_an_event_moved_in_the_calendar_moves_the_next_reminder_within_seconds(self):
        self.cals.add_local("work", "Lavoro")
        first = time.time() + 1800
        self.cals.create("work", event("retro@test", first, "Retrospettiva", f"LOCATION:{LINK}"))
        self.start(desktop_entry("work"))
        self.meetings([f"{clock(first)} «Retrospettiva»"])

        delays = []
        for minutes in (25, 20, 15, 10, 5):
            start = time.time() + minutes * 60
            asked = time.monotonic()
            self.cals.modify("work", event("retro@test", start, "Retrospettiva", f"LOCATION:{LINK}"))
            done = time.monotonic()
            self.meetings([f"{clock(start)} «Retrospettiva»"], timeout=10, what="the moved meeting")
            delays.append(time.monotonic() - done)
            self.assertLess(time.monotonic() - asked, 10)
        print(f"change in the calendar service to the overlay's agenda: median "
              f"{statistics.median(delays):.2f} s, max {max(delays):.2f} s over {len(delays)}")

        # Moved to a minute and a quarter from now: its final alarm flies.
        soon = time.time() + 75
        self.cals.modify("work", event("retro@test", soon, "Retrospettiva", f"LOCATION:{LINK}"))
        wait_for(self.card, timeout=soon - 60 - time.time() + 20, what="the moved meeting's alarm")

    def test_a_meeting_added_on_a_caldav_server_reaches_the_overlay(self):
        server = CalDavServer(self.desk)
        server.request("MKCOL", "/mario/")
        server.make_calendar("/mario/lavoro/")
        first = time.time() + 1800
        server.put("/mario/lavoro/plan.ics", event("plan@test", first, "Pianificazione"))
        self.cals.add_caldav("dav", "Nextcloud lavoro", server, "/mario/lavoro/")
        self.start(desktop_entry("dav", name="Nextcloud lavoro"))
        self.meetings([f"{clock(first)} «Pianificazione»"], timeout=60)

        added = time.time() + 1500
        server.put("/mario/lavoro/added.ics", event("added@test", added, "Dal server"))
        # The backend reads its server on its own schedule, or when asked,
        # as Evolution's "Aggiorna" does.
        self.cals.tool("refresh", "dav")
        took = self.meetings([f"{clock(added)} «Dal server»", f"{clock(first)} «Pianificazione»"],
                             timeout=30, what="the meeting added on the server")
        print(f"CalDAV refresh to the overlay's agenda: {took:.2f} s")

    def test_a_chosen_calendar_removed_from_the_desktop_flies_nothing(self):
        self.cals.add_local("work", "Lavoro")
        start = time.time() + 100
        self.cals.create("work", event("gone@test", start, "Sparita", f"LOCATION:{LINK}"))
        self.start(desktop_entry("work"))
        self.meetings([f"{clock(start)} «Sparita»"])
        asked = time.monotonic()
        self.cals.tool("remove-source", "work")
        self.meetings([], timeout=15, what="the removed calendar's meetings gone")
        print(f"calendar removed (the removal asked for) to the overlay's agenda: "
              f"{time.monotonic() - asked:.2f} s")
        self.desk.action("settings")
        main = self.desk.wait_shown(SETTINGS_TITLE)
        time.sleep(2)
        self.desk.window_shot(main, "desktop-calendar-removed")
        # Past the moment its final alarm would have flown.
        deadline = start - 60 + 15
        while time.time() < deadline:
            self.assertEqual(self.card(), [], "the removed calendar's alarm flew")
            time.sleep(0.5)


class CalendarFactoryGone(unittest.TestCase):
    def test_a_calendar_that_stops_answering_keeps_its_meetings_and_is_told_as_stale(self):
        from harness import report_failure
        desk = OwnServicesDesktop(services=CALENDAR_SERVICES)
        self.addCleanup(desk.close)
        report_failure(self, desk)
        cals = DesktopCalendars(desk)
        cals.add_local("work", "Lavoro")
        start = time.time() + 1800
        cals.create("work", event("kept@test", start, "Resta"))
        desk.write_settings({"calendars": [desktop_entry("work")], "reminders": [1],
                             "soundEnabled": False})
        began = time.time()
        desk.start_app()
        wait_for(lambda: tray_meetings(desk) == [f"{clock(start)} «Resta»"], timeout=45,
                 what="the calendar's meeting in the agenda")
        # The last good read came between the start and now.
        read_at = {clock(t) for t in (began, time.time())}
        # The calendar factory ends and cannot be started again, as if it had
        # been uninstalled: the program's connection to it dies, and reading
        # the calendar again fails.
        desk.remove_service(CALENDAR_SERVICES[1])
        factories = desk.service_processes("evolution-calen")
        self.assertTrue(factories)
        for pid in factories:
            os.kill(pid, signal.SIGKILL)
        warnings = {f"⚠️ «Lavoro» non aggiornato dalle {at}" for at in read_at}
        labels = wait_for(lambda: warnings & set(tray_labels(desk) or []) and tray_labels(desk),
                          timeout=45, what=f"one of the warnings {warnings} in the tray")
        self.assertIn(f"{clock(start)} «Resta»", labels)
        print(f"a dead calendar factory told in the tray after {time.time() - began:.1f} s "
              "from the start")
        desk.action("settings")
        main = desk.wait_shown(SETTINGS_TITLE)
        time.sleep(2)
        desk.window_shot(main, "desktop-calendar-stale")


class WithoutCalendarService(unittest.TestCase):
    def test_feeds_work_as_before_and_the_section_says_the_service_is_missing(self):
        from harness import report_failure
        desk = OwnServicesDesktop(services=())
        self.addCleanup(desk.close)
        report_failure(self, desk)
        feeds = FeedServer()
        self.addCleanup(feeds.close)
        start = time.time() + 1800
        feeds.routes["/basic.ics"] = (200, ics(event("feed@test", start, "Dal feed")))
        desk.write_settings({"calendars": [
            {"id": "cal-1", "name": "Feed", "icalUrl": feeds.url("/basic.ics"),
             "character": "ufo", "enabled": True},
            desktop_entry("work")], "reminders": [1], "soundEnabled": False})
        listed = subprocess.run([FEED_BIN, "--desktop"], env=desk.env, capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(listed.returncode, 1)
        self.assertIn("servizio calendari del desktop non disponibile", listed.stderr)

        began = time.monotonic()
        desk.start_app()
        wait_for(lambda: tray_meetings(desk) == [f"{clock(start)} «Dal feed»"], timeout=45,
                 what="the feed's meeting in the agenda")
        print(f"without the calendar service, the feed's meeting listed after "
              f"{time.monotonic() - began:.1f} s")
        desk.action("settings")
        main = desk.wait_shown(SETTINGS_TITLE)
        time.sleep(2)
        desk.window_shot(main, "desktop-calendars-absent")


if __name__ == "__main__":
    unittest.main()
