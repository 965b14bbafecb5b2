"""The settings store and page events in the real program: what the settings
page saves is what the overlay page reads after "settings-changed", the file
on disk has its exact layout and private modes, and quitting without a save
leaves an empty store file."""

import os
import re
import stat
import time
import unittest

from eds import OwnServicesDesktop
from harness import DesktopTestCase, FeedServer, ics, report_failure, wait_for

SETTINGS_TITLE = "Bannerfly — Impostazioni"
# Typed into the name field: accents, guillemets and quotes must reach the
# file as UTF-8, with only the quotes escaped.
TYPED_NAME = 'Riunioni è «ok» "q"'
NAME_IN_FILE = 'Riunioni è «ok» \\"q\\"'

EXPECTED_FILE = """{
  "settings": {
    "calendars": [
      {
        "character": "ufo",
        "enabled": true,
        "icalUrl": "%(url)s",
        "id": "%(id)s",
        "name": "%(name)s",
        "ownerEmail": "anna.rossi@example.com"
      }
    ],
    "escalationEnabled": true,
    "reminders": [
      30,
      10,
      5,
      1
    ],
    "soundEnabled": false,
    "speedFactor": 1.4
  }
}"""


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class StoreAndEvents(DesktopTestCase):
    def setUp(self):
        # A session without the desktop's calendar service: its section of
        # the form then holds no control, whatever calendars the machine's
        # service would list, and the keyboard's way through the form is
        # the same everywhere.
        self.desk = OwnServicesDesktop(services=())
        self.addCleanup(self.desk.close)
        report_failure(self, self.desk)

    def test_settings_saved_by_the_settings_page_reach_the_overlay(self):
        feed_path = "/team/basic.ics"
        feeds = FeedServer({feed_path: (200, ics())})
        self.addCleanup(feeds.close)
        url = feeds.url(feed_path)
        desk = self.desk
        app = desk.start_app()

        # With no settings file the settings page opens its own window, and
        # loading the defaults writes nothing.
        main = desk.wait_shown(SETTINGS_TITLE)
        self.assertFalse(os.path.exists(desk.settings_path()))
        started = time.time() * 1000

        # The form, by keyboard in document order: "+ Aggiungi", then the new
        # row's switch, name, five character buttons, remove button, address,
        # owner's address, Verifica, Prova; (nothing in the desktop's
        # calendars); then the four reminder boxes, escalation, sound, every
        # screen, only with a link, only the final alarm with "Non disturbare",
        # autostart, speed, the footer's test button and Salva.
        desk.focus(main)
        desk.keys("Tab", "space")            # add a calendar (it gets the UFO)
        desk.keys("Tab", "Tab")              # its name field
        desk.type_text(TYPED_NAME)
        desk.keys(*["Tab"] * 7)              # its address field
        desk.type_text(url)
        desk.keys("Tab")                     # the owner's address, typed with blanks around
        desk.type_text(" anna.rossi@example.com ")
        desk.keys("Tab", "Tab", "Tab", "space",  # tick "30 min"
                  "Tab", "Tab", "Tab", "Tab",
                  "Tab", "space",                # untick "Effetti sonori"
                  "Tab", "Tab", "Tab", "Tab", "Tab", "Up",  # speed: "Normale" -> "Lenta"
                  "Tab", "Tab", "Return")        # Salva

        # The overlay page downloads the new calendar: it reloaded the
        # settings on the event that the settings page emitted.
        wait_for(lambda: feed_path in feeds.requests, timeout=45,
                 what="the overlay's download of the saved calendar")

        path = desk.settings_path()
        text = wait_for(lambda: read_bytes(path), timeout=10, what="settings.json").decode("utf-8")
        match = re.search(r'"id": "(cal-(\d+)-(\d+))"', text)
        self.assertIsNotNone(match, text)
        calendar_id, ms, n = match.group(1), int(match.group(2)), int(match.group(3))
        self.assertEqual(n, 1)
        # Made by the page with the clock time when the row was added.
        self.assertLessEqual(started - 1000, ms)
        self.assertLessEqual(ms, time.time() * 1000 + 1000)
        expected = EXPECTED_FILE % {"url": url, "id": calendar_id, "name": NAME_IN_FILE}
        self.assertEqual(read_bytes(path), expected.encode("utf-8"))
        self.assertEqual(mode(path), 0o600)
        self.assertEqual(mode(os.path.dirname(path)), 0o700)

        # The orderly exit writes the store out again: the same bytes.
        desk.action("quit")
        self.assertEqual(app.wait(20), 0, desk.app_output())
        self.assertEqual(read_bytes(path), expected.encode("utf-8"))
        self.assertEqual(mode(path), 0o600)

    def test_quit_without_saving_writes_an_empty_store(self):
        desk = self.desk
        app = desk.start_app()
        # Once the settings window is up, the page has loaded the store.
        desk.wait_shown(SETTINGS_TITLE)
        self.assertFalse(os.path.exists(desk.settings_path()))

        desk.action("quit")
        self.assertEqual(app.wait(20), 0, desk.app_output())
        self.assertEqual(read_bytes(desk.settings_path()), b"{}")
        self.assertEqual(mode(desk.settings_path()), 0o600)
        self.assertEqual(mode(desk.data_dir), 0o700)


if __name__ == "__main__":
    unittest.main()
