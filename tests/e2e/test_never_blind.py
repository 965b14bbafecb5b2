"""Never blind, on the real program: a calendar whose downloads fail (503,
then the connection refused) keeps its meetings and still raises the final
alarm on time; the tray menu, read over D-Bus, says which calendar is not up
to date and why, and stops once a download succeeds; the network's return
(a fake NetworkManager on a private system bus, which GIO's network monitor
reads) and a wake from sleep (a fake logind) bring a refresh within seconds;
a second start with the server down reminds from the copy kept on disk; and
a server that compresses and gives an ETag answers every refresh after the
first with a 304."""

import gzip
import http.server
import os
import random
import re
import stat
import subprocess
import threading
import time
import unittest

from fake_system_bus import FakeSystemBus
from harness import (APP_ID, SCREEN_H, SCREEN_W, DesktopTestCase, free_port, ics, utc_stamp,
                     wait_for)

WALLPAPER = 0xD8DCE0
MENU_PATH = "/org/ayatana/NotificationItem/main_tray/Menu"
CACHE_DIR = os.path.join(".cache", APP_ID)


class Origin:
    """A loopback feed server that can stop (connections refused) and start
    again on its port. It answers with `status` and `feed`, compressed when
    `compress` is set and the client asks, with `etag` and a 304 to a request
    that names it. Every answer is logged: (time, status, body bytes sent,
    request headers)."""

    def __init__(self):
        self.port = free_port()
        self.status = 200
        self.feed = b""
        self.compress = False
        self.etag = None
        self.log = []
        self.httpd = None
        self.start()

    def start(self):
        origin = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                headers = {k.lower(): v for k, v in self.headers.items()}
                status, body, extra = origin.status, b"", []
                if status == 200 and origin.etag and headers.get("if-none-match") == origin.etag:
                    status = 304
                elif status == 200:
                    body = origin.feed
                    if origin.compress and "gzip" in headers.get("accept-encoding", ""):
                        body = gzip.compress(body, compresslevel=6)
                        extra.append(("Content-Encoding", "gzip"))
                else:
                    body = b"unavailable"
                if origin.etag:
                    extra.append(("ETag", origin.etag))
                self.send_response(status)
                self.send_header("Content-Type", "text/calendar; charset=utf-8")
                for name, value in extra:
                    self.send_header(name, value)
                if status != 304:
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                origin.log.append((time.time(), status, len(body), headers))

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.httpd = None

    def url(self):
        return f"http://127.0.0.1:{self.port}/private-s3cret/basic.ics"

    def close(self):
        if self.httpd:
            self.stop()

    def answers_after(self, moment):
        return [entry for entry in self.log if entry[0] > moment]


def meeting(start, uid="call@test", title="Sprint review"):
    return ics(f"UID:{uid}\r\nDTSTAMP:{utc_stamp(time.time() * 1000)}\r\n"
               f"DTSTART:{utc_stamp(start * 1000)}\r\nDTEND:{utc_stamp((start + 1800) * 1000)}\r\n"
               f"SUMMARY:{title}\r\nLOCATION:https://meet.google.com/abc-defg-hij\r\n").encode()


def busy_feed(size=2 * 1024 * 1024):
    """About `size` bytes of a feed as a calendar service writes a busy
    year: past meetings with their own identifiers, guests, Meet links and
    the service's boilerplate (seeded: every run has the same meetings at the same
    distances from now)."""
    rng = random.Random(37)
    people = [f"{rng.choice(NAMES)}.{rng.choice(NAMES)}@example.com" for _ in range(60)]
    words = ("revisione", "piano", "sprint", "cliente", "budget", "rilascio", "demo", "analisi",
             "riunione", "settimanale", "progetto", "qualità", "roadmap", "marketing", "vendite")
    events, total, i = [], 0, 0
    while total < size:
        start = time.time() - 86400 * rng.randint(2, 360) + rng.randint(0, 86400)
        code = "-".join("".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(n))
                        for n in (3, 4, 3))
        guests = "".join(f"ATTENDEE;CN={p};PARTSTAT={rng.choice(('ACCEPTED', 'TENTATIVE'))}:"
                         f"mailto:{p}\r\n" for p in rng.sample(people, rng.randint(2, 8)))
        title = " ".join(rng.choice(words) for _ in range(rng.randint(2, 5))).capitalize()
        event = (f"BEGIN:VEVENT\r\nDTSTART:{utc_stamp(start * 1000)}\r\n"
                 f"DTEND:{utc_stamp((start + 1800) * 1000)}\r\n"
                 f"DTSTAMP:{utc_stamp(time.time() * 1000)}\r\n"
                 f"UID:{rng.getrandbits(104):026x}@google.com\r\n{guests}"
                 f"CREATED:{utc_stamp((start - 86400 * 30) * 1000)}\r\n"
                 f"DESCRIPTION:Partecipa con Google Meet: https://meet.google.com/{code}\\n\\n"
                 "Ulteriori informazioni su Meet: https://support.google.com/a/users/answer/9282720"
                 f"\r\nSUMMARY:{title} {i}\r\nSTATUS:CONFIRMED\r\nEND:VEVENT\r\n")
        events.append(event)
        total += len(event)
        i += 1
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + "".join(events) +
            "END:VCALENDAR\r\n").encode()


NAMES = ("anna", "marco", "giulia", "luca", "sara", "paolo", "elena", "davide", "chiara", "matteo")


class NeverBlind(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.origin = Origin()
        self.addCleanup(self.origin.close)
        self.system = FakeSystemBus(self.desk.env)
        self.addCleanup(self.system.close)
        self.desk.env.update(self.system.env)
        self.desk.plain_window(0, 0, SCREEN_W, SCREEN_H, color=WALLPAPER)
        self.desk.record_opened_urls()
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)
        self.desk.write_one_calendar(self.origin.url(), reminders=(1,))

    def start_app(self):
        self.desk.start_app()
        self.overlay = self.desk.window("Bannerfly Overlay")

    def menu_items(self):
        """The tray menu as a tray host gets it: (label, enabled, the
        accessible description when it has one) for each entry."""
        layout = subprocess.run(
            ["gdbus", "call", "--session", "--dest", APP_ID, "--object-path", MENU_PATH,
             "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"],
            env=self.desk.env, capture_output=True, text=True, timeout=10, check=True).stdout
        items = []
        for props in re.findall(r"<\(\d+, \{(.*?)\}, @av \[\]\)>", layout):
            label = re.search(r"'label': <'(.*?)'>", props)
            if label is None:
                continue
            desc = re.search(r"'accessible-desc': <'(.*?)'>", props)
            items.append((label.group(1), "'enabled': <false>" not in props,
                          desc.group(1) if desc else None))
        return items

    def warnings(self):
        return [item for item in self.menu_items() if item[0].startswith("⚠️")]

    def card_shown(self):
        return self.desk.clickable(self.overlay)

    def wait_answer(self, after, what, timeout=20):
        wait_for(lambda: self.origin.answers_after(after), timeout=timeout, interval=0.05,
                 what=what)
        return self.origin.answers_after(after)[0]

    def test_outage_keeps_the_alarm_and_the_network_back_refreshes_at_once(self):
        started = time.time()
        start = started + 235  # its final alarm comes after the failed refresh and its retry
        self.origin.feed = meeting(start)
        self.start_app()
        self.wait_answer(0, "the first download", timeout=30)
        self.origin.status = 503
        first = self.origin.log[0][0]
        self.assertEqual(self.warnings(), [])

        # The refresh two minutes on fails with a 503.
        answer = self.wait_answer(first + 1, "the refresh after two minutes", timeout=150)
        self.assertEqual(answer[1], 503)
        wait_for(lambda: self.warnings(), timeout=10, what="the warning line")
        since = time.strftime("%H:%M", time.localtime(first))
        line = f"⚠️ «Lavoro» non aggiornato dalle {since}"
        self.assertEqual(self.warnings(),
                         [(line, False, f"{line}: HTTP 503 Service Unavailable")])
        self.assertEqual(self.menu_items()[1][0],
                         time.strftime("%H:%M", time.localtime(start)) + " «Sprint review»")
        print("tray menu during the outage:", self.menu_items())
        self.desk.action("settings")
        settings = self.desk.wait_shown("Bannerfly — Impostazioni")
        time.sleep(3)
        print("settings window during the outage:", self.desk.window_shot(settings, "stale-settings"))
        # Where no tray shows, "Prossime riunioni" at the foot of the window says it too.
        x, y, _, _ = self.desk.geometry(settings)
        self.desk.xdotool("mousemove", x + 200, y + 300, "click", "--repeat", "20", "5")
        time.sleep(1)
        print("its foot:", self.desk.window_shot(settings, "stale-settings-foot"))
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)
        self.desk.close_window(settings)

        # Its retry, 30 s later, finds the connection refused.
        failed_at = answer[0]
        self.origin.stop()
        wait_for(lambda: self.warnings() and "error sending request" in self.warnings()[0][2],
                 timeout=45, what="the retry's failure in the menu")
        retried = time.time() - failed_at
        self.assertGreater(retried, 25)
        self.assertNotIn("private-s3cret", self.warnings()[0][2])

        # The final alarm comes on time from the kept meetings.
        wait_for(self.card_shown, timeout=start - 60 - time.time() + 20, interval=0.2,
                 what="the final alarm")
        late = time.time() - (start - 60)
        self.assertLess(late, 10)
        time.sleep(2.5)
        print(f"final alarm {late:.1f} s after its time, during the outage:",
              self.desk.screenshot("stale-alarm"))

        # The network comes back: a refresh within seconds, and the line goes.
        self.origin.status = 200
        self.origin.start()
        self.system.send("network down")
        time.sleep(1)
        back = time.time()
        self.system.send("network up")
        answer = self.wait_answer(back, "the refresh on the network's return", timeout=10)
        wait_for(lambda: not self.warnings(), timeout=10, what="the warning line's end")
        gone = time.time() - back
        print(f"network back: download {answer[0] - back:.2f} s later, warning gone after "
              f"{gone:.2f} s")
        self.assertLess(answer[0] - back, 5)

    def test_a_second_start_without_the_server_reminds_from_the_kept_copy(self):
        start = time.time() + 110
        self.origin.feed = meeting(start)
        self.start_app()
        self.wait_answer(0, "the first download", timeout=30)
        cache = os.path.join(self.desk.home, CACHE_DIR)
        wait_for(lambda: os.path.isdir(cache) and os.listdir(cache), what="the kept copy")
        self.assertEqual(stat.S_IMODE(os.stat(cache).st_mode), 0o700)
        [name] = os.listdir(cache)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(cache, name)).st_mode), 0o600)
        with open(os.path.join(cache, name), "rb") as f:
            kept = f.read()
        self.assertIn(self.origin.feed, kept)
        for secret in (b"private-s3cret", self.origin.url().encode()):
            self.assertNotIn(secret, kept)
            self.assertNotIn(secret.decode(), name)

        self.desk.action("quit")
        self.desk.app.wait(15)
        self.desk.app_log.close()
        self.origin.stop()
        restarted = time.time()
        self.start_app()
        wait_for(self.card_shown, timeout=start - 60 - time.time() + 20, interval=0.2,
                 what="the final alarm from the kept copy")
        late = time.time() - (start - 60)
        print(f"second start {start - 60 - restarted:.1f} s before the alarm, which came "
              f"{late:.1f} s after its time")
        self.assertLess(late, 10)
        wait_for(lambda: self.warnings(), timeout=20, what="the warning line")
        self.assertIn("error sending request", self.warnings()[0][2])

    def test_an_unchanged_feed_comes_back_as_304s_after_a_wake_and_the_network_back(self):
        self.origin.feed = busy_feed()
        self.origin.compress = True
        self.origin.etag = '"feed-v1"'
        self.start_app()
        first = self.wait_answer(0, "the first download", timeout=30)
        self.assertEqual(first[1], 200)
        self.assertIn("gzip", first[3].get("accept-encoding", ""))
        self.assertNotIn("if-none-match", first[3])

        delays = {}
        for trigger in ("resume", "network"):
            time.sleep(11)  # past the 10 s between two such refreshes
            if trigger == "network":
                self.system.send("network down")
                time.sleep(0.5)
            asked = time.time()
            self.system.send("resume" if trigger == "resume" else "network up")
            answer = self.wait_answer(asked, f"the refresh on {trigger}", timeout=10)
            delays[trigger] = answer[0] - asked
            self.assertEqual(answer[1], 304)
            self.assertEqual(answer[2], 0)
            self.assertEqual(answer[3].get("if-none-match"), '"feed-v1"')
        later = self.origin.log[1:]
        print(f"feed of {len(self.origin.feed)} bytes: the first answer sent {first[2]} body bytes "
              f"gzip-compressed; {len(later)} refreshes after it, all 304, "
              f"{sum(e[2] for e in later)} body bytes; refresh "
              f"{delays['resume']:.2f} s after the wake, {delays['network']:.2f} s after "
              "the network's return")
        self.assertLess(first[2], len(self.origin.feed) / 2)
        self.assertTrue(all(e[1] == 304 for e in later))
        self.assertLess(max(delays.values()), 5)
        self.assertEqual(self.warnings(), [])


if __name__ == "__main__":
    unittest.main()
