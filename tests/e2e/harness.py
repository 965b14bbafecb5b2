"""Runs the real program under Xvfb with a private D-Bus session and a
temporary HOME, and gives the tests ways to look at its windows.

Used by the end-to-end tests (tests/e2e/test_*.py). Nothing here touches the
real user's files or any network beyond loopback.
"""

import array
import glob
import http.server
import json
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

from Xlib import X, display as xdisplay
from Xlib.ext import damage, shape
from Xlib.protocol import display as xprotocol, event as xevent

APP_ID = "com.quorvane.bannerfly"
BIN = os.environ.get("BANNERFLY_BIN", "build/bannerfly")
SCREEN_W, SCREEN_H = 1280, 800
# The Debian 13 root that holds the newer desktops' compositors
# (scripts/debian13-root, made by `make test-desktops`).
DESKTOPS_ROOT = os.environ.get("BANNERFLY_DESKTOPS_ROOT", "build/debian13-desktops")


def wait_for(predicate, timeout=20.0, interval=0.1, what="condition"):
    """Polls until predicate() is truthy; returns its value or fails."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


class Desktop:
    """Xvfb + compositor + D-Bus session + temporary home."""

    def __init__(self, compositor=True, size=(SCREEN_W, SCREEN_H)):
        self._prepare_session(size)
        self.display_name = self._start_xvfb()
        self.env.update({"DISPLAY": self.display_name, "GDK_BACKEND": "x11"})
        self.x = wait_for(self._connect, what="X connection")
        if compositor:
            self._spawn(["xcompmgr", "-n"])
        self._start_bus()

    def _prepare_session(self, size):
        """A temporary home and runtime directory, and an environment that
        points there and keeps nothing of the caller's session."""
        self.width, self.height = size
        self.tmp = tempfile.mkdtemp(prefix="bannerfly-e2e-")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.data_dir = os.path.join(self.home, ".local", "share", APP_ID)
        self.shots = os.environ.get("BANNERFLY_SHOTS")  # keep screenshots here when set
        self.logs = {}  # name -> path of what the desktop's programs wrote, kept on failure
        self.procs = []
        self.app = None
        self.env = {
            k: v for k, v in os.environ.items()
            if not k.startswith(("XDG_", "DBUS_", "WAYLAND", "WEBKIT_", "GDK_", "http_", "https_",
                                 "HTTP_", "HTTPS_", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy",
                                 "DISPLAY", "SWAYSOCK"))
        }
        self.env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
            # Never the machine's system bus (logind, NetworkManager): a test
            # that needs one starts its own (fake_system_bus.py).
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(self.tmp, "no-system-bus"),
        })

    def _start_xvfb(self):
        """Starts Xvfb on a display number it takes itself (under its lock
        file, so that desktops started at the same time never share one);
        returns the display's name once it accepts connections."""
        ready, told = os.pipe()
        try:
            p = subprocess.Popen(["Xvfb", "-displayfd", str(told), "-screen", "0",
                                  f"{self.width}x{self.height}x24", "-nolisten", "tcp",
                                  "+extension", "Composite"],
                                 env=self.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, pass_fds=(told,))
            self.procs.append(p)
            os.close(told)
            told = None
            number = b""
            deadline = time.monotonic() + 20
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([ready], [], [], left)[0]:
                    raise AssertionError("timed out waiting for Xvfb")
                chunk = os.read(ready, 16)
                if not chunk:
                    raise AssertionError(f"Xvfb ended before it took a display ({p.poll()})")
                number += chunk
            return ":" + number.decode().strip()
        finally:
            os.close(ready)
            if told is not None:
                os.close(told)

    def _start_bus(self):
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                              "--print-pid=1", "--nopidfile"],
                             capture_output=True, text=True, check=True, env=self.env)
        address, pid = bus.stdout.split()[:2]
        self.bus_pid = int(pid)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def fake_bus(self):
        """A connection of the test's own to the private session bus, on which
        it serves stand-ins for desktop services (fake_services.py)."""
        from fake_services import Bus
        bus = Bus(self.env["DBUS_SESSION_BUS_ADDRESS"])
        self.fake_buses = getattr(self, "fake_buses", []) + [bus]
        return bus

    def run_command(self, *args, timeout=15):
        """Runs the program with `args` (a second start) and gives its
        CompletedProcess."""
        return subprocess.run([BIN, *args], env=self.env, timeout=timeout, capture_output=True,
                              text=True)

    def _connect(self):
        try:
            return xdisplay.Display(self.display_name)
        except Exception:
            return None

    def _spawn(self, argv):
        p = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        self.procs.append(p)
        return p

    # ------------------------------------------------------------------ program
    def start_app(self):
        self.logs["program"] = os.path.join(self.tmp, "app.log")
        self.app_log = open(self.logs["program"], "w+")
        self.app = subprocess.Popen([BIN], env=self.env, stdout=self.app_log,
                                    stderr=subprocess.STDOUT)
        wait_for(lambda: self.window("Bannerfly Overlay"), what="the overlay window")
        return self.app

    def run_app_again(self, timeout=10):
        return subprocess.run([BIN, "--ignored", "argument"], env=self.env, timeout=timeout,
                              capture_output=True, text=True)

    def action(self, name):
        subprocess.run(["gapplication", "action", APP_ID, name], env=self.env, check=True,
                       timeout=10, capture_output=True)

    def app_output(self):
        self.app_log.flush()
        self.app_log.seek(0)
        return self.app_log.read()

    # ------------------------------------------------------------------ windows
    def window(self, title):
        """The top-level X window with this title (mapped or not), or None."""
        root = self.x.screen().root
        net_name = self.x.intern_atom("_NET_WM_NAME")
        utf8 = self.x.intern_atom("UTF8_STRING")

        def walk(w):
            try:
                prop = w.get_full_property(net_name, utf8)
                if prop and prop.value.decode("utf-8", "replace") == title:
                    return w
                for child in w.query_tree().children:
                    found = walk(child)
                    if found:
                        return found
            except Exception:
                return None
            return None

        return walk(root)

    def is_mapped(self, w):
        return w.get_attributes().map_state == X.IsViewable

    def managed_ids(self):
        """The X windows the window manager manages (_NET_CLIENT_LIST)."""
        root = self.x.screen().root
        clients = root.get_full_property(self.x.intern_atom("_NET_CLIENT_LIST"), X.AnyPropertyType)
        return list(clients.value) if clients else []

    def managed(self, w):
        """Whether the window manager still manages w. An unmap reaches the X
        server at once, and the compositor a moment later: until then the
        window's surface is still on screen and takes clicks."""
        return w.id in self.managed_ids()

    def managed_titles(self):
        """The titles of the windows the window manager manages."""
        net_name = self.x.intern_atom("_NET_WM_NAME")
        utf8 = self.x.intern_atom("UTF8_STRING")
        titles = []
        for wid in self.managed_ids():
            try:
                prop = self.x.create_resource_object("window", wid).get_full_property(net_name,
                                                                                      utf8)
            except Exception:  # gone since the list was read
                continue
            titles.append(prop.value.decode("utf-8", "replace") if prop else "")
        return titles

    def geometry(self, w):
        g = w.get_geometry()
        pos = w.translate_coords(self.x.screen().root, 0, 0)
        return (-pos.x, -pos.y, g.width, g.height)

    def input_shape(self, w):
        """The input shape's rectangles as (x, y, w, h) tuples."""
        reply = w.shape_get_rectangles(shape.SK.Input)
        return [(r.x, r.y, r.width, r.height) for r in reply.rectangles]

    def clickable(self, overlay):
        """The overlay's input shape less the corner pixel it always keeps."""
        return [r for r in self.input_shape(overlay) if r != (0, 0, 1, 1)]

    def fly_demo(self, overlay):
        """Asks for a demonstration flight until one starts (a request that
        comes before the page listens is lost), dismisses it if it is a final
        alarm, and waits for its end: nothing takes clicks any more. Returns
        whether it was a final alarm."""
        for _ in range(4):
            self.action("demo")
            try:
                wait_for(lambda: self.clickable(overlay), timeout=8, interval=0.1,
                         what="a flight")
                break
            except AssertionError:
                continue
        else:
            raise AssertionError("no demonstration flight started")
        time.sleep(2)
        alarm = "dimTwinkle" in self.page_activity(["overlay"])["overlay"]["animations"]
        if alarm:
            self.dismiss_alarm(overlay)

        def over():  # a character leaves the screen a moment before its flight ends
            if self.clickable(overlay):
                return False
            time.sleep(1.5)
            return not self.clickable(overlay)

        wait_for(over, timeout=60, what="the end of the flight")
        return alarm

    def dismiss_alarm(self, overlay, snooze_button=False):
        """Clicks "Ignora" on a final alarm's card, which is then what the
        overlay's input shape offers: its buttons stand centred side by side
        at its foot. With two (a demonstration), "Ignora" is on the right;
        with "⏰ Posticipa" after it (a meeting's alarm), just right of the
        middle."""
        wait_for(lambda: self.clickable(overlay), timeout=30, what="the final alarm's card")
        time.sleep(2.5)  # the card settles in
        x, y, w, h = self.clickable(overlay)[0]
        self.click(x + w // 2 + (27 if snooze_button else 109), y + h - 46)

    def motif_decorations(self, w):
        atom = self.x.intern_atom("_MOTIF_WM_HINTS")
        prop = w.get_full_property(atom, X.AnyPropertyType)
        if not prop:
            return None
        flags, decorations = prop.value[0], prop.value[2]
        return decorations if flags & 2 else None

    # ------------------------------------------------------------------ input
    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True, timeout=10)

    def click(self, x, y):
        """Moves the pointer to (x, y) from elsewhere, as a hand would (a
        pointer that rests where a window has just gone makes no motion, and
        a compositor may still hold the old surface as the one under it),
        and clicks there."""
        self.xdotool("mousemove", x + 40, y + 40)
        self.xdotool("mousemove", x, y, "click", 1)

    def wait_shown(self, title, timeout=45):
        """The window with this title once it is mapped."""
        w = wait_for(lambda: self.window(title), timeout=timeout, what=f"window {title!r}")
        wait_for(lambda: self.is_mapped(w), timeout=timeout, what=f"{title!r} mapped")
        return w

    def focus(self, w):
        """Gives w the keyboard focus (there is no window manager to do it)."""
        self.xdotool("windowfocus", "--sync", w.id)

    def bind_keys(self, text):
        """Puts each character of text that the keymap lacks on a free
        keycode for good. Otherwise xdotool maps a spare key for each such
        character and restores it at once, racing with the program reading
        the keymap, and characters get lost."""
        first = self.x.display.info.min_keycode
        mapping = self.x.get_keyboard_mapping(first, self.x.display.info.max_keycode - first + 1)
        present = {keysym for row in mapping for keysym in row}
        free = [first + i for i, row in enumerate(mapping) if not any(row)]
        for ch in dict.fromkeys(text):
            # Latin-1 keysyms equal their code points; the rest are Unicode keysyms.
            keysym = ord(ch) if ord(ch) < 0x100 else 0x1000000 + ord(ch)
            if keysym not in present:
                self.x.change_keyboard_mapping(free.pop(0), [(keysym, keysym)])
        self.x.sync()

    def type_text(self, text, delay_ms=80):
        """Types text (any Unicode) into the focused window, key by key.
        The delay keeps a busy web view from dropping keys."""
        self.bind_keys(text)
        self.xdotool("type", "--delay", delay_ms, text)

    def keys(self, *names, delay_ms=80):
        """Presses xdotool key names (e.g. "Tab", "space") one after another."""
        self.xdotool("key", "--delay", delay_ms, *names)

    def window_shot(self, w, name):
        """A screenshot cropped to w's rectangle on screen; returns its path."""
        x, y, width, height = self.geometry(w)
        root = os.path.join(self.tmp, f"{name}-screen.png")
        subprocess.run(["import", "-window", "root", root], env=self.env, check=True, timeout=30)
        path = os.path.join(self.shots or self.tmp, f"{name}.png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["convert", root, "-crop", f"{width}x{height}+{x}+{y}", "+repage", path],
                       check=True, timeout=30)
        return path

    def screenshot(self, name):
        path = os.path.join(self.shots or self.tmp, f"{name}.png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=30)
        return path

    def grab(self, x, y, w, h):
        """The screen's pixels in a rectangle, as 0xRRGGBB ints row by row
        (cheaper than a screenshot, for polling)."""
        image = self.x.screen().root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
        return [p & 0xFFFFFF for p in array.array("I", image.data)]

    def snapshot(self):
        """The whole screen, taken in a fraction of the time of a screenshot
        (for moments that do not last); save_png writes it out."""
        return self.x.screen().root.get_image(0, 0, self.width, self.height, X.ZPixmap,
                                              0xFFFFFFFF).data

    def save_png(self, snapshot, name):
        rgb = bytearray(self.width * self.height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = snapshot[2::4], snapshot[1::4], snapshot[0::4]
        stride = self.width * 3
        rows = b"".join(b"\0" + rgb[i:i + stride] for i in range(0, len(rgb), stride))

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data)))

        path = os.path.join(self.shots or self.tmp, f"{name}.png")
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n"
                    + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))
        return path

    def plain_window(self, x, y, w, h, color=0xFFFFFF, event_mask=0):
        """An opaque X window of the test's own, mapped below every other
        window (so under the overlay), receiving the events of event_mask."""
        screen = self.x.screen()
        win = screen.root.create_window(x, y, w, h, 0, screen.root_depth, X.InputOutput,
                                        X.CopyFromParent, background_pixel=color,
                                        event_mask=event_mask)
        win.map()
        win.configure(stack_mode=X.Below)
        self.x.sync()
        return win

    def x_events(self):
        """The X events queued for the test's own windows so far."""
        events = []
        while self.x.pending_events():
            events.append(self.x.next_event())
        return events

    def watch_input_shape(self, w):
        """Has the X server report each input-shape request on w as a
        ShapeNotify event (see is_input_shape_event). GDK sends its request
        even when the shape stays the same, so the overlay's switch back to
        click-through at the end of every flight shows up as one event."""
        w.shape_select_input(1)
        self.x.sync()

    def is_input_shape_event(self, event, w):
        return (event.type == self.x.extension_event.ShapeNotify
                and event.shape_kind == shape.SK.Input and event.affected_window.id == w.id)

    def watch_damage(self, w):
        """Has the X server report every repaint of w as a DamageNotify
        event (see is_damage_event)."""
        self.x.damage_query_version()
        w.damage_create(damage.DamageReportRawRectangles)
        self.x.sync()

    def is_damage_event(self, event, w):
        return (event.type == self.x.extension_event.DamageNotify
                and event.drawable.id == w.id)

    def close_window(self, w):
        """Asks w to close, as a window manager's close button does."""
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        w.send_event(xevent.ClientMessage(window=w, client_type=protocols,
                                          data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        self.x.sync()

    def page_activity(self, labels=("main", "overlay")):
        """What the pages of these windows run, by window label: visibility,
        the names of running animations and the element count, as the
        program reports them on its standard output (shared with its log).
        WebKit may suspend a page hidden for long; such a page answers only
        once it is shown again, so ask only for the pages that matter."""
        def reports():
            return re.findall(r"page (\w+) (\{.*\})", self.app_output())

        seen = len(reports())

        def answered():
            found = {label: report for label, report in reports()[seen:] if label in labels}
            return found if len(found) == len(labels) else None

        # Now and then a page leaves one request unanswered on a loaded
        # machine (seen for the overlay just after a flight): ask again.
        for _ in range(3):
            self.action("report-activity")
            try:
                found = wait_for(answered, timeout=10, what="the pages' activity report")
                return {label: json.loads(report) for label, report in found.items()}
            except AssertionError:
                continue
        raise AssertionError("no activity report from " + ", ".join(labels)
                             + f"; the program wrote: {self.app_output()[-1500:]!r}")

    def write_application(self, file_name, entry):
        """Writes an application's desktop entry (the lines after its Type)
        into the temporary home's applications folder."""
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, file_name), "w") as f:
            f.write("[Desktop Entry]\nType=Application\n" + entry)

    def record_opened_urls(self):
        """Makes a recording script the desktop's handler for web links, which
        writes one line per URL opened (see opened_urls). Call it before
        start_app, so that no real browser is ever started."""
        record = self.opened_record = os.path.join(self.tmp, "opened-urls.txt")
        script = os.path.join(self.tmp, "record-url")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf \'%s\\n\' "$1" >> {record}\n')
        os.chmod(script, 0o755)
        self.write_application("bannerfly-test-opener.desktop",
                               "Name=Test opener\nNoDisplay=true\n"
                               f"Exec={script} %u\n"
                               "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        os.makedirs(self.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n"
                    "x-scheme-handler/http=bannerfly-test-opener.desktop\n"
                    "x-scheme-handler/https=bannerfly-test-opener.desktop\n")

    def opened_urls(self):
        """The URLs opened so far, one per line, since record_opened_urls."""
        if not os.path.exists(self.opened_record):
            return ""
        with open(self.opened_record) as f:
            return f.read()

    # ------------------------------------------------------------------ tray
    TRAY_MENU_PATH = "/org/ayatana/NotificationItem/main_tray/Menu"

    def tray_menu_call(self, method, *args):
        return subprocess.run(["gdbus", "call", "--session", "--dest", APP_ID, "--object-path",
                               self.TRAY_MENU_PATH, "--method", f"com.canonical.dbusmenu.{method}",
                               "--", *args],
                              env=self.env, capture_output=True, text=True, timeout=10,
                              check=True).stdout

    def tray_menu(self):
        """The tray menu's entries as a tray host gets them (dbusmenu's
        GetLayout): a list of (dbusmenu id, label, enabled, entries of its
        submenu), with "---" as the label of a separator."""
        text = self.tray_menu_call("GetLayout", "0", "-1", "[]")
        item_start = re.compile(r"\((\d+), \{")

        def item(i):
            m = item_start.match(text, i)
            props_end = m.end()
            while not text.startswith(("}, @av []", "}, [<"), props_end):
                props_end = text.index("}, ", props_end + 1)
            props = text[m.end():props_end]
            i = props_end + 3
            children = []
            if text.startswith("@av []", i):
                i += len("@av []")
            else:
                i += 1  # "["
                while text[i] != "]":
                    child, i = item(i + 1)  # past "<"
                    children.append(child)
                    i += 1  # ">"
                    if text.startswith(", ", i):
                        i += 2
                i += 1
            label = re.search(r"'label': <'(.*?)'>", props)
            label = "---" if "'separator'" in props else label.group(1) if label else ""
            entry = (m.group(1), label.replace("__", "_"),
                     "'enabled': <false>" not in props, children)
            return entry, i + 1  # past ")"

        root, _ = item(text.index("(0, {"))
        return root[3]

    def click_tray_item(self, item_id):
        """Clicks the tray menu's entry of this dbusmenu id, as a tray host does."""
        self.tray_menu_call("Event", item_id, "clicked", "<0>", "0")

    # ------------------------------------------------------------------ files
    def write_settings(self, settings):
        os.makedirs(self.data_dir, exist_ok=True)
        with open(os.path.join(self.data_dir, "settings.json"), "w") as f:
            json.dump({"settings": settings}, f)

    def write_one_calendar(self, url, character="ufo", speed_factor=1, reminders=(10, 5, 1),
                           **more):
        """Settings with one enabled calendar of the character, fed from url,
        with escalation on and sounds off, and the `more` members."""
        self.write_settings({
            "calendars": [{"id": "cal-1", "name": "Lavoro", "icalUrl": url,
                           "character": character, "enabled": True}],
            "reminders": list(reminders), "soundEnabled": False, "escalationEnabled": True,
            "speedFactor": speed_factor, **more,
        })

    def settings_path(self):
        return os.path.join(self.data_dir, "settings.json")

    # ------------------------------------------------------------------ end
    def keep_evidence(self, name):
        """Copies a screenshot of the moment and every log to a folder that
        outlives the desktop; gives a report naming them, with the logs' ends."""
        kept = tempfile.mkdtemp(prefix=f"bannerfly-failed-{name}-")
        lines = [f"what the desktop showed and wrote is kept in {kept}"]
        try:
            shot = self.screenshot("failure")
            shutil.copy(shot, kept)
            lines.append(f"  screenshot: {os.path.join(kept, os.path.basename(shot))}")
        except Exception as e:  # a dead display still leaves the logs
            lines.append(f"  no screenshot: {e}")
        if getattr(self, "app_log", None) and not self.app_log.closed:
            self.app_log.flush()
        for label, path in self.logs.items():
            if not os.path.exists(path):
                continue
            shutil.copy(path, kept)
            with open(path, errors="replace") as f:
                tail = f.read()[-1500:]
            lines.append(f"  {label} ({os.path.join(kept, os.path.basename(path))}), last lines:")
            lines.extend("    " + line for line in tail.splitlines()[-15:])
        return "\n".join(lines)

    # --------------------------------------------------------------- the tray
    TRAY_ITEM = "/org/ayatana/NotificationItem/main_tray"

    def tray_property(self, name):
        """A property of the program's StatusNotifier item, as gdbus prints it."""
        return self.gdbus_call(self.TRAY_ITEM, "org.freedesktop.DBus.Properties.Get",
                               "org.kde.StatusNotifierItem", name)

    def tray_title(self):
        """The tray icon's title, which StatusNotifier hosts show as its tooltip."""
        return self.tray_property("Title")

    def wait_for_tray(self, timeout=20):
        """Waits for the program's tray item to answer on the bus: it comes a
        moment after the overlay window, which is what start_app waits for."""
        def answers():
            try:
                return self.tray_title()
            except AssertionError:
                return None
        return wait_for(answers, timeout=timeout, what="the tray item on the bus")

    def tray_menu_entries(self):
        """The properties of the tray menu's entries, in order, as gdbus prints them."""
        menu = re.search(r"objectpath '([^']+)'", self.tray_property("Menu")).group(1)
        layout = self.gdbus_call(menu, "com.canonical.dbusmenu.GetLayout", "0", "1", "@as []")
        return re.findall(r"<\(\d+, \{([^}]*)\}", layout)

    def gdbus_call(self, path, method, *args):
        """The reply of the first name on the bus that answers the call."""
        names = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                "--object-path", "/org/freedesktop/DBus", "--method",
                                "org.freedesktop.DBus.ListNames"],
                               env=self.env, capture_output=True, text=True, check=True)
        for name in re.findall(r"'(:[\d.]+)'", names.stdout):
            reply = subprocess.run(["gdbus", "call", "--session", "--dest", name, "--object-path",
                                    path, "--method", method, *args],
                                   env=self.env, capture_output=True, text=True)
            if reply.returncode == 0:
                return reply.stdout
        raise AssertionError(f"no bus name answers {method} at {path}")

    def stop_app(self):
        if self.app and self.app.poll() is None:
            self.app.send_signal(signal.SIGTERM)
            try:
                self.app.wait(10)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()

    def close(self):
        self.stop_app()
        if getattr(self, "app_log", None):
            self.app_log.close()
        for bus in getattr(self, "fake_buses", []):
            try:
                bus.close()
            except Exception:
                pass
        try:
            self.x.close()
        except Exception:
            pass
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except OSError:
            pass
        shutil.rmtree(self.tmp, ignore_errors=True)


class NestedScreen:
    """For a compositor nested in the desktop's Xvfb: screenshots are the
    Xvfb's (outer_env reaches it), where the compositor's window fills the
    screen."""

    def screenshot(self, name):
        path = os.path.join(self.shots or self.tmp, f"{name}.png")
        subprocess.run(["import", "-window", "root", path], env=self.outer_env, check=True,
                       timeout=30)
        return path


class ScreenSizedClient:
    """A native Wayland client of the screen's size under everything, for a
    desktop whose click(x, y) moves the pointer and clicks: it logs the
    button presses it gets (wayland_presses)."""

    def client_argv(self):
        return ["stdbuf", "-oL", "weston-eventdemo", "--no-border", f"--width={SCREEN_W}",
                f"--height={SCREEN_H}", "--log-button"]

    def start_wayland_client(self):
        """Starts the client; returns once it takes clicks."""
        self.client_log = self.logs["client"] = os.path.join(self.tmp, "wayland-client.log")
        with open(self.client_log, "w") as log:
            self.procs.append(subprocess.Popen(self.client_argv(), env=self.env, stdout=log,
                                               stderr=subprocess.STDOUT))

        for _ in range(30):
            self.click(SCREEN_W // 2, SCREEN_H // 2)
            try:
                wait_for(self.wayland_presses, timeout=2, what="a first press")
                return
            except AssertionError:
                pass
        raise AssertionError("the Wayland client never got a click")

    def wayland_presses(self):
        """The (x, y) of every button press the native client got so far."""
        return logged_presses(self.client_log)


class MutterDesktop(NestedScreen, ScreenSizedClient, Desktop):
    """A Wayland session as GNOME runs it: mutter nested in Xvfb as the
    Wayland compositor, with XWayland for X11 programs. The program runs with
    DISPLAY set to XWayland and WAYLAND_DISPLAY set; the window look-ups and
    input shapes are XWayland's, while xdotool and screenshots go to the
    outer Xvfb, whose pointer the compositor follows.

    Mutter shows `monitors` monitors of `monitor_size` side by side, the
    first one primary, in an Xvfb as wide as all of them."""

    def __init__(self, monitors=1, monitor_size=(SCREEN_W, SCREEN_H)):
        width, height = monitor_size
        super().__init__(compositor=False, size=(width * monitors, height))
        self.outer_env = dict(self.env)
        log_path = self.logs["compositor"] = os.path.join(self.tmp, "mutter.log")
        self.env["MUTTER_DEBUG_DUMMY_MODE_SPECS"] = f"{width}x{height}"
        self.env["MUTTER_DEBUG_NUM_DUMMY_MONITORS"] = str(monitors)
        self.env["WAYLAND_DISPLAY"] = "wayland-bannerfly"
        with open(log_path, "w") as log:
            self.procs.append(subprocess.Popen(
                ["mutter", "--wayland", "--nested", "--wayland-display", self.env["WAYLAND_DISPLAY"]],
                env=self.env, stdout=log, stderr=subprocess.STDOUT))

        def xwayland_display():
            with open(log_path) as f:
                found = re.search(r"Using public X11 display (:\d+)", f.read())
            auth = glob.glob(os.path.join(self.env["XDG_RUNTIME_DIR"], ".mutter-Xwaylandauth.*"))
            return found and auth and (found.group(1), auth[0])

        display_name, auth = wait_for(xwayland_display, timeout=60, what="mutter's XWayland")
        self.env.update({"DISPLAY": display_name, "XAUTHORITY": auth,
                         "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "GNOME"})
        del self.env["GDK_BACKEND"]  # the program chooses, as in a real session
        # xdotool moves the pointer by warping it, and an X server reports a
        # warp as coming from the device that last moved the pointer: before
        # any, from no physical device, and mutter passes such motion to no
        # Wayland client (XWayland included) though it follows it itself.
        # One move of XTest's pointer makes it the one warps come from.
        self.xdotool("mousemove_relative", "1", "1")
        # python-xlib keeps the extensions' event codes in one table for all
        # connections, and XWayland's differ from Xvfb's: the outer display
        # is reached through xdotool and ImageMagick only.
        self.x.close()
        xprotocol.Display.event_classes = xevent.event_class.copy()
        self.x = wait_for(lambda: connect_x(display_name, auth), timeout=30,
                          what="an XWayland connection")
        self.client_log = None

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.outer_env, check=True, timeout=10)

    def close(self):
        super().close()
        # Later connections to an Xvfb start from a clean table again.
        xprotocol.Display.event_classes = xevent.event_class.copy()

    def grab(self, x, y, w, h):
        raw = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8",
                              "rgb:-"],
                             env=self.outer_env, check=True, timeout=30,
                             capture_output=True).stdout
        return [raw[i] << 16 | raw[i + 1] << 8 | raw[i + 2] for i in range(0, len(raw), 3)]


def connect_x(display_name, authority):
    """A python-xlib connection to an X server that wants the authority
    file given, or None while it does not answer."""
    # python-xlib reads the authority file from the environment only.
    saved = os.environ.get("XAUTHORITY")
    os.environ["XAUTHORITY"] = authority
    try:
        return xdisplay.Display(display_name)
    except Exception:
        return None
    finally:
        if saved is None:
            del os.environ["XAUTHORITY"]
        else:
            os.environ["XAUTHORITY"] = saved


def logged_presses(log):
    """The (x, y) of every button press that weston-eventdemo --log-button
    wrote to log."""
    with open(log) as f:
        return [(int(x), int(y)) for x, y in
                re.findall(r"state: pressed, x: (-?\d+), y: (-?\d+)", f.read())]


def wayland_socket(path):
    """A connection to a Wayland compositor, with the few requests a test
    needs written on the wire by hand: get_registry (the globals by
    interface name), bind and a round trip."""

    class Connection:
        def __init__(self):
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.connect(path)
            self.next_id = 2
            self.buffer = b""

        def new_id(self):
            self.next_id += 1
            return self.next_id - 1

        def send(self, obj, opcode, payload=b""):
            self.sock.sendall(struct.pack("<II", obj, (8 + len(payload)) << 16 | opcode) + payload)

        def events(self):
            """Reads until one event is whole; returns (object, opcode, body)."""
            while True:
                if len(self.buffer) >= 8:
                    obj, word = struct.unpack_from("<II", self.buffer)
                    size = word >> 16
                    if len(self.buffer) >= size:
                        body, self.buffer = self.buffer[8:size], self.buffer[size:]
                        return obj, word & 0xFFFF, body
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise ConnectionError("the compositor closed the connection")
                self.buffer += chunk

        def roundtrip(self, on_event=lambda obj, opcode, body: None):
            callback = self.new_id()
            self.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
            while True:
                obj, opcode, body = self.events()
                if obj == callback:
                    return
                on_event(obj, opcode, body)

        def globals(self):
            registry = self.new_id()
            self.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
            found = {}

            def on_event(obj, opcode, body):
                if obj == registry and opcode == 0:  # wl_registry.global
                    name, length = struct.unpack_from("<II", body)
                    found[body[8:8 + length - 1].decode()] = name
            self.roundtrip(on_event)
            self.registry = registry
            return found

        def bind(self, name, interface, version):
            new = self.new_id()
            text = interface.encode() + b"\0"
            text = struct.pack("<I", len(text)) + text + b"\0" * (-len(text) % 4)
            self.send(self.registry, 0, struct.pack("<I", name) + text
                      + struct.pack("<II", version, new))
            return new

    return Connection()


def in_root(argv, x_sockets, shown=()):
    """The command that runs argv inside DESKTOPS_ROOT, as a compositor of a
    newer desktop: it shares /tmp with the host (the session's runtime directory,
    its bus and the X servers' lock files, so that no display number is taken
    twice), /proc (KWin reads its clients' executables there) and /dev. Its X
    sockets go to x_sockets, a folder of the session's own (KWin and wlroots
    refuse a socket folder that someone else owns, and the host's is shared);
    the program on the host reaches them by their abstract names. Each host
    file of `shown` is seen at its own path in the root too."""
    if not os.path.isdir("/tmp/.X11-unix"):
        os.makedirs("/tmp/.X11-unix")
        os.chmod("/tmp/.X11-unix", 0o1777)  # as an X server leaves it, for the host's own
    os.makedirs(x_sockets, exist_ok=True)
    os.chmod(x_sockets, 0o1777)
    return ["bwrap", "--bind", os.path.abspath(DESKTOPS_ROOT), "/", "--dev-bind", "/dev", "/dev",
            "--proc", "/proc", "--ro-bind", "/sys", "/sys", "--bind", "/tmp", "/tmp",
            "--bind", x_sockets, "/tmp/.X11-unix",
            *[arg for path in shown for arg in ("--ro-bind", path, path)],
            "--die-with-parent", "--", *argv]


def x_display_in(x_sockets):
    """The X display whose socket a compositor in the root made, or None
    before there is one."""
    numbers = [int(n[1:]) for n in os.listdir(x_sockets) if re.fullmatch(r"X\d+", n)]
    # mutter's second display, after the public one, is for its own services
    return numbers and f":{min(numbers)}"


class WaylandProgramDesktop(Desktop):
    """A desktop where the program may run on Wayland, with no X window to
    look for: it is started once it owns its name on the bus and its overlay
    page answers."""

    def start_app(self):
        """Starts the program; returns once its overlay page answers."""
        self.logs["program"] = os.path.join(self.tmp, "app.log")
        self.app_log = open(self.logs["program"], "w+")
        self.app = subprocess.Popen([BIN], env=self.env, stdout=self.app_log,
                                    stderr=subprocess.STDOUT)
        wait_for(lambda: self.bus_has(APP_ID), timeout=30, what="the program on the bus")
        self.page_activity(["overlay"])
        return self.app

    def gdbus(self, dest, path, method, *args):
        """What a method call on the session's bus answers, as gdbus prints it."""
        return subprocess.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path,
                               "--method", method, *args], env=self.env, capture_output=True,
                              text=True, timeout=10).stdout

    def bus_has(self, name):
        return "true" in self.gdbus("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus.NameHasOwner", name)


class SwayDesktop(WaylandProgramDesktop):
    """A wlroots Wayland session: sway headless, drawing in software, with a
    private D-Bus session and a temporary HOME: the machine's sway 1.7, or
    with root=True the Debian 13 root's sway 1.10 (see in_root). The program
    runs as it would there, without DISPLAY (or, with xwayland=True, with
    XWayland as well).

    The headless seat has no pointer of its own: a virtual pointer
    (wlr-virtual-pointer) gives it one, and swaymsg's seat commands move it
    and press its button (click). Screenshots and grabs are grim's.

    sway refuses to run as root: run by root, it runs as nobody, in a runtime
    directory that nobody owns and root reaches all the same."""

    def __init__(self, xwayland=False, root=False):
        self._prepare_session((SCREEN_W, SCREEN_H))
        self.x = None
        runtime = self.env["XDG_RUNTIME_DIR"]
        x_sockets = os.path.join(self.tmp, "x11-sockets")
        config = os.path.join(self.tmp, "sway.conf")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {SCREEN_W}x{SCREEN_H}\n"
                    "default_border none\n"
                    # no pointer image left in screenshots where a click was
                    "seat * hide_cursor 100\n"
                    f"xwayland {'enable' if xwayland else 'disable'}\n")
        as_user = []
        if os.geteuid() == 0:
            for folder, _, files in os.walk(self.tmp):
                for path in [folder] + [os.path.join(folder, name) for name in files]:
                    os.chown(path, 65534, 65534)
            as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        self.env.update({"WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
                         "WLR_LIBINPUT_NO_DEVICES": "1", "XDG_SESSION_TYPE": "wayland",
                         "XDG_CURRENT_DESKTOP": "sway"})
        argv = as_user + ["sway", "-c", config]
        self.logs["compositor"] = os.path.join(self.tmp, "sway.log")
        with open(self.logs["compositor"], "w") as log:
            self.compositor = subprocess.Popen(in_root(argv, x_sockets) if root else argv,
                                               env=self.env, stdout=log,
                                               stderr=subprocess.STDOUT)
        self.procs.append(self.compositor)

        def sockets():
            names = os.listdir(runtime)
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            return ipc and wayland and (ipc[0], wayland[0])

        ipc, wayland = wait_for(sockets, timeout=30, what="sway's sockets")
        self.env.update({"SWAYSOCK": os.path.join(runtime, ipc), "WAYLAND_DISPLAY": wayland})
        if xwayland:
            found = (lambda: x_display_in(x_sockets)) if root else self._sway_x_display
            self.env["DISPLAY"] = wait_for(found, timeout=30, what="sway's XWayland display")
        self.pointer = wayland_socket(os.path.join(runtime, wayland))
        found = self.pointer.globals()
        manager = self.pointer.bind(found["zwlr_virtual_pointer_manager_v1"],
                                    "zwlr_virtual_pointer_manager_v1", 1)
        # create_virtual_pointer(seat: the default one)
        self.pointer.send(manager, 0, struct.pack("<II", 0, self.pointer.new_id()))
        self.pointer.roundtrip()
        wait_for(lambda: self.swaymsg("-t", "get_seats")[0]["capabilities"] & 1, timeout=10,
                 what="a pointer on the seat")
        self._start_bus()
        self.client_log = None

    def _sway_x_display(self):
        with open(os.path.join(self.tmp, "sway.log")) as f:
            found = re.search(r"DISPLAY=(:\d+)", f.read())
        return found and found.group(1)

    def swaymsg(self, *args):
        done = subprocess.run(["swaymsg", "--raw", *args], env=self.env, capture_output=True,
                              text=True, timeout=10)
        return json.loads(done.stdout) if done.stdout.strip() else None

    def views(self):
        """Every window sway manages, as its tree's nodes (name, app_id,
        shell, rect, fullscreen_mode)."""
        found = []

        def walk(node):
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.swaymsg("-t", "get_tree"))
        return found

    def ordinary_windows(self):
        """The titles of the windows sway manages (layer surfaces are none)."""
        return [v["name"] for v in self.views()]

    def click(self, x, y):
        """Moves the pointer to (x, y) from elsewhere, as a hand would, and
        clicks its first button there."""
        # At the pixel's centre: sway 1.10 puts the cursor at x / width of
        # the output, a hair left of a whole x, which a client rounds down.
        self.swaymsg(f"seat seat0 cursor set {x + 40.5} {y + 40.5}")
        self.swaymsg(f"seat seat0 cursor set {x + 0.5} {y + 0.5}")
        self.swaymsg("seat seat0 cursor press button1")
        self.swaymsg("seat seat0 cursor release button1")

    def screenshot(self, name):
        path = os.path.join(self.shots or self.tmp, f"{name}.png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["grim", path], env=self.env, check=True, timeout=30)
        return path

    def grab(self, x, y, w, h):
        raw = subprocess.run(["grim", "-g", f"{x},{y} {w}x{h}", "-t", "ppm", "-"], env=self.env,
                             check=True, timeout=30, capture_output=True).stdout
        pixels = raw.split(b"\n", 3)[3]  # after "P6", "W H" and "255"
        return [pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]
                for i in range(0, len(pixels), 3)]

    def start_wayland_client(self):
        """A native Wayland client full screen under everything, logging the
        button presses it gets (wayland_presses); returns once it took one."""
        self.client_log = os.path.join(self.tmp, "wayland-client.log")
        with open(self.client_log, "w") as log:
            self.procs.append(subprocess.Popen(
                ["stdbuf", "-oL", "weston-eventdemo", "--no-border", "--log-button"],
                env=self.env, stdout=log, stderr=subprocess.STDOUT))
        wait_for(self.views, timeout=20, what="the client's window")
        self.swaymsg("fullscreen enable")
        wait_for(lambda: any(v["fullscreen_mode"] for v in self.views()), timeout=10,
                 what="the client full screen")
        self.click(SCREEN_W // 2, SCREEN_H // 2)
        wait_for(self.wayland_presses, timeout=10, what="the client's first press")

    def wayland_presses(self):
        return logged_presses(self.client_log)

    def close(self):
        self.pointer.sock.close()
        super().close()


class FeedServer:
    """A loopback HTTP server: path -> (status, body). Records request paths."""

    def __init__(self, routes=None):
        self.routes = dict(routes or {})
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append(self.path)
                status, body = server.routes.get(self.path, (404, b"not found"))
                if isinstance(body, str):
                    body = body.encode("utf-8")
                self.send_response(status)
                self.send_header("Content-Type", "text/calendar; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def report_failure(test, desk):
    """Registered after the desktop's own clean-up, so that it runs first:
    when the test has failed, prints what the desktop showed and wrote."""
    def report():
        # The outcome's own flag reads as a success inside every clean-up
        # (unittest resets it for each part it runs): the result's lists say.
        result = getattr(getattr(test, "_outcome", None), "result", None)
        if result is not None and any(t is test for t, _ in result.failures + result.errors):
            print(desk.keep_evidence(test.id().rsplit(".", 1)[-1]), flush=True)

    test.addCleanup(report)


class ClientBeneath:
    """Checks for a test case whose desktop (`self.desk`) has a client of the
    test's own full screen under the overlay; `presses_beneath()` gives the
    (x, y) on screen of every button press the client got so far."""

    JOIN_GREEN = (0x52, 0xE0, 0x7C)  # the join button's background
    # Whether a click beside a final alarm's card reaches the client: not
    # where the window system lets the whole overlay window take clicks
    # (mutter before 44.2), as the alarm's window covers the screen.
    click_beside_card_passes = True

    def assert_click_reaches_client(self, x, y, what):
        before = len(self.presses_beneath())
        self.desk.click(x, y)
        wait_for(lambda: len(self.presses_beneath()) > before, timeout=10,
                 what=f"the client's press at {x},{y} ({what})")
        presses = self.presses_beneath()[before:]
        # Within a pixel: sway 1.10 places a virtual pointer by its fraction
        # of the output (166 rows of 800 come back as 165.99...), which the
        # client's log cuts to whole pixels.
        self.assertEqual(len(presses), 1, f"{what}: {presses}")
        self.assertLessEqual(max(abs(presses[0][0] - x), abs(presses[0][1] - y)), 1,
                             f"{what}: pressed at {presses[0]}, not at {(x, y)}")

    def join_button(self):
        """The centre of the join button's green on screen, or None."""
        x0, y0, w, h = 300, 400, 680, 400  # under the UFO, where its card floats
        found = colour_centre(self.desk.grab(x0, y0, w, h), w, self.JOIN_GREEN)
        return found and (x0 + found[0], y0 + found[1])

    def check_final_alarm_after_a_crossing(self, rig):
        """A meeting's real sequence in one running program: a crossing (a
        demonstration flyby), then the meeting's final alarm, whole and
        joined once (assert_final_alarm_whole_and_joined_once). The test case
        gives `start(routes)`, `idle_screen()` (a grab of the whole screen
        with no flight on) and `fly_crossing(idle, shot)`; the screenshots'
        names begin with `rig`. A view still cut to the crossing's band
        would show the alarm only in that band."""
        self.start(MeetingSoon(MeetingSoon.AFTER_A_CROSSING_S))
        self.assert_click_reaches_client(640, 450, "idle")
        idle = self.idle_screen()
        self.fly_crossing(idle, f"{rig}-crossing-before-alarm")
        self.assert_final_alarm_whole_and_joined_once(idle, f"{rig}-final-alarm-after-crossing")

    def assert_final_alarm_whole_and_joined_once(self, idle, shot):
        """The UFO's final alarm for MeetingSoon's meeting, over a screen
        that showed `idle` (a grab of all of it) before: the dim covers the
        whole screen and the card is whole down to its join button; a click
        beside the card reaches the client (or is taken, where
        `click_beside_card_passes` says so); "Entra nel Meet" opens the link
        exactly once, and the click goes no further; once the card is gone,
        a click where it was reaches the client. The alarm is kept as the
        screenshot `shot`."""
        button = wait_for(self.join_button, timeout=90, interval=0.5, what="the join button")
        time.sleep(1)  # the card settles in
        button = self.join_button()
        self.desk.screenshot(shot)
        dimmed = changed_rows(idle, self.desk.grab(0, 0, SCREEN_W, SCREEN_H), SCREEN_W)
        self.assertTrue(dimmed and dimmed[0] <= 10 and dimmed[1] >= SCREEN_H - 11,
                        f"the dim covers the whole screen, not rows {dimmed}")
        if self.click_beside_card_passes:
            self.assert_click_reaches_client(80, button[1], "beside the card, on the dimmed screen")
        else:
            before = len(self.presses_beneath())
            self.desk.click(80, button[1])
            time.sleep(1)  # a press would reach the client within this
            self.assertEqual(self.presses_beneath()[before:], [], "the overlay took the click")
        self.assertIsNotNone(self.join_button(), "the final alarm went on")

        before = len(self.presses_beneath())
        self.desk.click(*button)
        wait_for(lambda: self.desk.opened_urls().endswith("\n"), timeout=20, what="the link opened")
        time.sleep(2)  # a second opening would come within this
        self.assertEqual(self.desk.opened_urls(), MeetingSoon.LINK + "\n",
                         "the link opened exactly once")
        self.assertEqual(self.presses_beneath()[before:], [], "the join click reached the client")

        wait_for(lambda: self.join_button() is None, timeout=30, what="the card gone")
        self.wait_flight_end()
        self.assert_click_reaches_client(*button, "where the card was")

    def wait_flight_end(self):
        """Returns once the flight whose card has left is over, for the
        window system too."""
        time.sleep(1.5)  # the flight ends a moment after its card leaves


class NativeClientSession(ClientBeneath, unittest.TestCase):
    """Each test gets a fresh Wayland desktop of `desk_class` (MutterDesktop
    or SwayDesktop) with a native client full screen under the overlay."""

    desk_class = None

    def setUp(self):
        self.desk = self.desk_class()
        self.addCleanup(self.desk.close)
        report_failure(self, self.desk)
        self.desk.start_wayland_client()

    def start(self, routes):
        """Serves `routes` (path -> (status, body)) to the program as its one
        calendar's feed, and starts it; opened links are recorded."""
        self.feeds = FeedServer()
        self.feeds.routes = routes  # kept as given: a route table may answer each request anew
        self.addCleanup(self.feeds.close)
        self.desk.write_one_calendar(self.feeds.url("/basic.ics"))
        self.desk.record_opened_urls()
        self.desk.start_app()

    def presses_beneath(self):
        return self.desk.wayland_presses()


class DesktopTestCase(unittest.TestCase):
    """Each test gets a fresh desktop, torn down afterwards."""

    compositor = True
    screen = (SCREEN_W, SCREEN_H)

    def setUp(self):
        self.desk = Desktop(compositor=self.compositor, size=self.screen)
        self.addCleanup(self.desk.close)
        report_failure(self, self.desk)


class FeedAndLinksTestCase(DesktopTestCase):
    """A fresh desktop with a loopback feed server (self.feeds) and the opened
    links recorded instead of opened."""

    def setUp(self):
        super().setUp()
        self.feeds = FeedServer()
        self.addCleanup(self.feeds.close)
        self.desk.record_opened_urls()


class FeedDesktopTestCase(DesktopTestCase):
    """A fresh desktop with a plain wallpaper window, a loopback feed server
    (self.feeds) and the opened links recorded instead of opened."""

    wallpaper = 0xD8DCE0

    def setUp(self):
        super().setUp()
        self.feeds = FeedServer()
        self.addCleanup(self.feeds.close)
        self.desk.plain_window(0, 0, SCREEN_W, SCREEN_H, color=self.wallpaper)
        self.desk.record_opened_urls()


def ics(*events):
    """A minimal feed with the given VEVENT bodies."""
    body = "".join(f"BEGIN:VEVENT\r\n{e}END:VEVENT\r\n" for e in events)
    return f"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n{body}END:VCALENDAR\r\n"


def colour_centre(pixels, width, colour, least=400, tolerance=24):
    """The centre (x, y) of the pixels within tolerance of colour (r, g, b)
    in a grab width pixels wide, or None when fewer than least match."""
    hits = [(i % width, i // width) for i, p in enumerate(pixels)
            if all(abs((p >> s & 0xFF) - c) < tolerance for s, c in zip((16, 8, 0), colour))]
    if len(hits) < least:
        return None
    return (sum(x for x, _ in hits) // len(hits), sum(y for _, y in hits) // len(hits))


def changed_rows(before, after, width):
    """The first and last row at which two grabs of the same rectangle
    differ, or None when they are equal."""
    rows = [r for r in range(len(after) // width)
            if after[r * width:(r + 1) * width] != before[r * width:(r + 1) * width]]
    return (rows[0], rows[-1]) if rows else None


def first_difference(before, after, width):
    """The leftmost column at which two grabs of the same rectangle differ,
    or None when they are equal."""
    first = None
    for start in range(0, len(after), width):
        row, base = after[start:start + width], before[start:start + width]
        if row != base:
            column = next(i for i, (a, b) in enumerate(zip(row, base)) if a != b)
            first = column if first is None else min(first, column)
    return first


def brightness(pixels, step=7):
    """The mean of red, green and blue over every step-th pixel, 0 to 255."""
    sample = pixels[::step]
    total = sum((p >> 16) + (p >> 8 & 0xFF) + (p & 0xFF) for p in sample)
    return total / (3 * len(sample))


def utc_stamp(ms):
    return time.strftime("%Y%m%dT%H%M%SZ", time.gmtime(ms / 1000))


class MeetingSoon(dict):
    """Feed routes that answer every download with one meeting (its title and
    a Meet link) starting `lead_s` seconds later, whatever the time the
    program took to start."""

    LINK = "https://meet.google.com/abc-defg-hij"
    # A lead whose final alarm (one minute before the start) falls due about
    # 35 s after the download: time for a demonstration crossing first, as a
    # meeting's own flyby and hover come before its final alarm.
    AFTER_A_CROSSING_S = 95

    def __init__(self, lead_s=80, title="Riunione"):
        super().__init__()
        self.lead_s = lead_s
        self.title = title

    def get(self, path, default=None):
        start = int(time.time() + self.lead_s) * 1000
        return 200, ics(f"UID:soon-1\r\nSUMMARY:{self.title}\r\n"
                        f"DTSTART:{utc_stamp(start)}\r\nDTEND:{utc_stamp(start + 1800000)}\r\n"
                        f"DESCRIPTION:{self.LINK}\r\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
