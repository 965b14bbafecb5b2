"""The overlay comes back when its WebKit web process dies: killed while idle,
the pages are loaded again and a demonstration flies within 5 s, and a
reminder that had flown does not fly again; killed during a final alarm, the
overlay is click-through again at once and the next reminder still flies;
the settings window stays shown or hidden; killed over and over, restarts are held and the user is told. With the
growth limit set to nothing, the web process is restarted on purpose only at
a quiet moment: never during a flight or just before one, and another
program of the same libraries starting does not hide its growth."""

import os
import re
import signal
import subprocess
import threading
import time
import unittest

from harness import SCREEN_H, Desktop, DesktopTestCase, FeedServer, ics, utc_stamp, wait_for

CLICK_THROUGH = [(0, 0, 1, 1)]  # the one corner pixel a click-through overlay keeps


class MeetingsAfterFirstDownload(dict):
    """Feed routes that answer /basic.ics with meetings (uid, seconds) that
    start so many seconds after the program first downloaded the feed,
    however long its start took; later downloads get the same times.
    `first` is the time (time.time()) of that first download."""

    def __init__(self, meetings):
        super().__init__()
        self.meetings = meetings
        self.first = None
        self._lock = threading.Lock()

    def get(self, path, default=None):
        if path != "/basic.ics":
            return default
        with self._lock:
            if self.first is None:
                self.first = time.time()
        return 200, ics(*(
            f"UID:{uid}\r\nDTSTART:{utc_stamp((self.first + seconds) * 1000)}\r\n"
            f"SUMMARY:Riunione {uid}\r\n"
            for uid, seconds in self.meetings))


def web_processes(parent):
    """The ids of parent's children that run WebKit's web process."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == parent and comm == "WebKitWebProces":
            found.append(int(entry))
    return found


class WebProcessWatch:
    """Notes the program's web processes every 50 ms, from a thread, with the
    time of each change."""

    def __init__(self, parent):
        self.parent = parent
        self.changes = []  # (monotonic time, sorted ids) at each change
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        last = None
        while not self._stop.is_set():
            ids = sorted(web_processes(self.parent))
            if ids != last:
                self.changes.append((time.monotonic(), ids))
                last = ids
            time.sleep(0.05)

    def started_between(self, start, end):
        """The new web processes that appeared between the two times."""
        return [ids for t, ids in self.changes[1:] if start <= t <= end and ids]

    def stop(self):
        self._stop.set()
        self._thread.join()


class Recovery(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.feeds = FeedServer()
        self.addCleanup(self.feeds.close)
        self.desk.record_opened_urls()  # no real browser, whatever gets clicked
        # Away from every path: the overlay's shape changes only with flights.
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)

    def start(self, meetings, escalation=True, env=None):
        """Starts the program with one calendar of these (uid, seconds after
        its first download) meetings, each reminded 1 minute ahead; returns
        the feed's routes, which know when that download came."""
        self.feeds.routes = MeetingsAfterFirstDownload(meetings)
        self.desk.write_settings({
            "calendars": [{"id": "cal-1", "name": "Lavoro", "icalUrl": self.feeds.url("/basic.ics"),
                           "character": "ufo", "enabled": True}],
            "reminders": [1], "soundEnabled": False, "escalationEnabled": escalation,
            "speedFactor": 0.7,
        })
        self.desk.env.update(env or {})
        self.desk.start_app()
        self.overlay = self.desk.window("Bannerfly Overlay")
        wait_for(lambda: web_processes(self.desk.app.pid), what="the web process")
        wait_for(lambda: "/basic.ics" in self.feeds.requests, timeout=30,
                 what="the overlay's feed download")
        return self.feeds.routes

    def flying(self):
        return bool(self.desk.clickable(self.overlay))

    def wait_flight_end(self, timeout=60):
        """Waits until the flight is over; returns the last time (monotonic)
        it was seen on, after which all that comes is after the flight."""
        last_on = time.monotonic()

        def over():  # a character leaves the screen a moment before its flight ends
            nonlocal last_on
            if self.flying():
                last_on = time.monotonic()
                return False
            time.sleep(1.5)
            return not self.flying()

        wait_for(over, timeout=timeout, what="the end of the flight")
        return last_on

    def kill_web_process(self):
        """Kills the web process as the out-of-memory killer would; returns
        the ids killed."""
        killed = web_processes(self.desk.app.pid)
        self.assertTrue(killed, "no web process to kill")
        for pid in killed:
            os.kill(pid, signal.SIGKILL)
        return killed

    def wait_new_web_process(self, killed, timeout=10):
        return wait_for(lambda: [p for p in web_processes(self.desk.app.pid) if p not in killed],
                        timeout=timeout, what="a new web process")

    def assert_no_flight_for(self, seconds, why):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertFalse(self.flying(), why)
            time.sleep(0.1)

    def test_killed_while_idle_a_demo_flies_within_5_s_and_no_reminder_flies_twice(self):
        # Its 1-minute reminder fell due 5 s before the download, and may
        # fly for 55 s more.
        feed = self.start([("early", 55)], escalation=False)
        wait_for(self.flying, timeout=20, interval=0.1, what="the reminder's flight")
        self.wait_flight_end()

        killed = self.kill_web_process()
        killed_at = time.monotonic()
        # Asked again until the new page listens: a request before that is lost.
        while not self.flying():
            self.assertLess(time.monotonic() - killed_at, 5, "no demonstration flight in 5 s")
            self.desk.action("demo")
            asked = time.monotonic()
            while not self.flying() and time.monotonic() - asked < 0.5:
                time.sleep(0.05)
        self.assertNotIn(web_processes(self.desk.app.pid)[0], killed)
        self.wait_flight_end()
        # Until the reminder's minute is over, it does not fly a second time.
        left = feed.first + 56 - time.time()
        self.assertGreater(left, 10, "too little of the reminder's minute left to test")
        self.assert_no_flight_for(left, "the reminder flew again after the reload")

    def test_killed_during_a_final_alarm_the_overlay_lets_clicks_through_and_the_next_reminder_flies(self):
        # A final alarm 2 s after the download, the next one 20 s after it.
        feed = self.start([("first", 62), ("next", 80)])
        wait_for(self.flying, timeout=20, interval=0.1, what="the final alarm's card")
        time.sleep(1)
        self.assertTrue(self.flying(), "the final alarm ended by itself")
        killed = self.kill_web_process()
        killed_at = time.monotonic()
        wait_for(lambda: self.desk.input_shape(self.overlay) == CLICK_THROUGH, timeout=10,
                 interval=0.02, what="the overlay click-through again")
        took = time.monotonic() - killed_at
        self.assertLess(took, 2, f"click-through again only {took:.1f} s after the kill")
        self.assertTrue(self.desk.is_mapped(self.overlay))  # mapped while idle on X11
        self.wait_new_web_process(killed)
        # The first alarm does not come back; the next flies when it is due.
        self.assert_no_flight_for(feed.first + 20 - time.time() - 0.5,
                                  "a flight before the next reminder was due")
        wait_for(self.flying, timeout=30, interval=0.1, what="the next reminder's final alarm")
        self.assertLess(time.time(), feed.first + 80)

    def test_more_than_three_deaths_in_ten_minutes_hold_the_restarts_and_say_so(self):
        self.start([])
        self.assertIn("le tue call in arrivo", self.desk.tray_title())
        self.assertFalse([e for e in self.desk.tray_menu_entries() if "Promemoria sospesi" in e])
        for death in range(1, 5):
            killed = self.kill_web_process()
            if death <= 3:
                self.wait_new_web_process(killed)
                # Killed while WebKit still waits for it to start, a web
                # process takes the program with it (WebKit aborts on it):
                # the next death comes once the page answers again.
                self.desk.page_activity(["overlay"])
        # The fourth death is not followed by a restart.
        message = wait_for(lambda: re.search(r"more than 3 times in 10 minutes: no reminder will show "
                                             r"until it is started again at (\d\d:\d\d)",
                                             self.desk.app_output()),
                           timeout=5, what="the message on standard error")
        time.sleep(3)
        self.assertEqual(web_processes(self.desk.app.pid), [])
        self.assertEqual(self.desk.app_output().count("loading them again"), 3)
        self.assertEqual(self.desk.app_output().count("more than 3 times"), 1)
        # The tray tells it too: its title (the tooltip) and a first menu line.
        notice = f"Promemoria sospesi fino alle {message.group(1)}"
        self.assertIn(notice, self.desk.tray_title())
        entries = self.desk.tray_menu_entries()
        self.assertIn(notice, entries[0])
        self.assertIn("'enabled': <false>", entries[0])
        self.assertIn("Impostazioni", " ".join(entries[1:]))
        self.assertIsNone(self.desk.app.poll(), "the program ended")

    def test_the_settings_window_stays_shown_or_hidden(self):
        # With no calendar the settings page shows its window as it starts.
        self.desk.write_settings({"calendars": [], "reminders": [10, 5, 1], "soundEnabled": False,
                                  "escalationEnabled": True, "speedFactor": 1})
        self.desk.start_app()
        settings = self.desk.wait_shown("Bannerfly — Impostazioni")
        self.desk.page_activity(["main", "overlay"])
        killed = self.kill_web_process()
        self.wait_new_web_process(killed)
        self.desk.page_activity(["main", "overlay"])
        self.assertTrue(self.desk.is_mapped(settings))
        # Hidden by the user, it stays hidden, though its page starts again
        # with no calendar; the tray shows it as before.
        self.desk.close_window(settings)
        wait_for(lambda: not self.desk.is_mapped(settings), what="the settings window hidden")
        killed = self.kill_web_process()
        self.wait_new_web_process(killed)
        self.desk.page_activity(["overlay"])
        time.sleep(3)  # the settings page has loaded its settings by now
        self.assertFalse(self.desk.is_mapped(settings), "the reloaded page showed its window")
        self.desk.action("settings")
        self.desk.wait_shown("Bannerfly — Impostazioni", timeout=10)

    def start_another_webkit_program(self):
        """Another Bannerfly, on a desktop of its own, until the test ends."""
        other = Desktop(compositor=False)
        self.addCleanup(other.close)
        other.write_settings({"calendars": [], "reminders": [1], "soundEnabled": False})
        other.start_app()
        wait_for(lambda: web_processes(other.app.pid), what="the other program's web process")

    def test_restarts_on_growth_only_at_a_quiet_moment(self):
        # A final alarm 15 s after the download; with no limit to growth and
        # a check every 2 s, the web process may be restarted at any check
        # that finds a quiet moment.
        self.start([("standup", 75)], env={"BANNERFLY_WEB_PROCESS_GROWTH_MB": "0",
                                           "BANNERFLY_WEB_PROCESS_CHECK_S": "2"})
        watch = WebProcessWatch(self.desk.app.pid)
        self.addCleanup(watch.stop)
        started = time.monotonic()
        # Before it, with the reminder less than 3 minutes away: no restart.
        wait_for(self.flying, timeout=45, interval=0.1, what="the final alarm")
        alarm_at = time.monotonic()
        self.assertEqual(watch.started_between(started, alarm_at), [],
                         "restarted with a reminder due in less than 3 minutes")
        # During it (three checks at least): no restart either. Meanwhile
        # another program of the same libraries starts (another test's, or
        # the user's), which takes half the share of their code that the web
        # process's PSS counts; the growth after the alarm must still show.
        self.start_another_webkit_program()
        time.sleep(max(0.0, alarm_at + 7 - time.monotonic()))
        self.assertTrue(self.flying(), "the final alarm ended early")
        self.assertEqual(watch.started_between(started, time.monotonic()), [],
                         "restarted during a final alarm")
        self.desk.dismiss_alarm(self.overlay, snooze_button=True)
        # The next check may come while the end is being confirmed.
        ended = self.wait_flight_end()
        # Between flights, with nothing due: restarted at the next check.
        wait_for(lambda: watch.started_between(ended, time.monotonic()), timeout=20,
                 what="a restart once the flight was over")
        self.assertIn("starting it afresh", self.desk.app_output())
        self.assertNotIn("loading them again", self.desk.app_output())
        # The new page flies. With no limit, any growth of the new process
        # restarts it again at a quiet check: ask as soon as it answers.
        self.desk.page_activity(["overlay"])
        self.desk.fly_demo(self.overlay)


if __name__ == "__main__":
    unittest.main()
