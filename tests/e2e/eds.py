"""The desktop's calendar service (Evolution Data Server) for the end-to-end
tests: calendars defined by source files in the desktop's temporary home,
started over its private session bus by D-Bus activation as on a desktop,
and changed through the service's own API (eds_tool.py, run on that bus).
A CalDAV server (Debian's radicale) serves on loopback."""

import os
import re
import shutil
import subprocess
import sys
import time
import urllib.request

from harness import Desktop, free_port, wait_for

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "eds_tool.py")
OWNER = "mario.rossi@example.com"


class DesktopCalendars:
    def __init__(self, desk):
        self.desk = desk
        self.sources = os.path.join(desk.env["XDG_CONFIG_HOME"], "evolution", "sources")
        os.makedirs(self.sources, exist_ok=True)
        # The user's own address, which a calendar on this computer answers with.
        self._write("identity", {"Data Source": {"DisplayName": "Mario Rossi", "Enabled": "true"},
                                 "Mail Identity": {"Address": OWNER, "Name": "Mario Rossi"}})

    def _write(self, uid, groups):
        lines = []
        for group, keys in groups.items():
            lines.append(f"[{group}]")
            lines += [f"{k}={v}" for k, v in keys.items()]
            lines.append("")
        with open(os.path.join(self.sources, uid + ".source"), "w") as f:
            f.write("\n".join(lines))

    def add_local(self, uid, name, color="#62a0ea"):
        self._write(uid, {
            "Data Source": {"DisplayName": name, "Enabled": "true", "Parent": "local-stub"},
            "Calendar": {"BackendName": "local", "Color": color, "Selected": "true"}})

    def add_caldav(self, uid, name, server, path, email=OWNER):
        self._write(uid, {
            "Data Source": {"DisplayName": name, "Enabled": "true", "Parent": "caldav-stub"},
            "Authentication": {"Host": "127.0.0.1", "Method": "none", "Port": server.port,
                               "User": "mario"},
            "Calendar": {"BackendName": "caldav", "Color": "#e66100", "Selected": "true"},
            "Offline": {"StaySynchronized": "true"},
            "Security": {"Method": "none"},
            "WebDAV Backend": {"EmailAddress": email, "ResourcePath": path}})

    def tool(self, *args, stdin=""):
        done = subprocess.run([sys.executable, TOOL, *args], input=stdin, env=self.desk.env,
                              capture_output=True, text=True, timeout=90)
        if done.returncode != 0:
            raise AssertionError(f"eds_tool {' '.join(args)} failed: {done.stderr[-1500:]}")
        return done.stdout

    def create(self, uid, *events):
        self.tool("create", uid, stdin=vcalendar(*events))

    def modify(self, uid, *events):
        self.tool("modify", uid, stdin=vcalendar(*events))


def vcalendar(*events):
    body = "".join(f"BEGIN:VEVENT\r\n{e}END:VEVENT\r\n" for e in events)
    return f"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n{body}END:VCALENDAR\r\n"


class CalDavServer:
    """radicale on loopback, its store in the desktop's temporary directory,
    open to anyone without a login (the tests' only client is the calendar
    service, which then needs no password)."""

    def __init__(self, desk):
        self.port = free_port()
        store = os.path.join(desk.tmp, "radicale")
        rights = os.path.join(desk.tmp, "radicale-rights")
        with open(rights, "w") as f:
            f.write("[anyone]\nuser: .*\ncollection: .*\npermissions: RrWw\n")
        log = os.path.join(desk.tmp, "radicale.log")
        desk.logs["radicale"] = log
        with open(log, "w") as out:
            self.proc = subprocess.Popen(
                ["radicale", "--server-hosts", f"127.0.0.1:{self.port}",
                 "--storage-filesystem-folder", store, "--auth-type", "none",
                 "--rights-type", "from_file", "--rights-file", rights],
                env=desk.env, stdout=out, stderr=subprocess.STDOUT)
        desk.procs.append(self.proc)
        wait_for(self._answers, timeout=20, what="radicale")

    def _answers(self):
        try:
            urllib.request.urlopen(self.url("/"), timeout=2)
            return True
        except urllib.error.HTTPError:
            return True
        except OSError:
            return False

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def request(self, method, path, body=None, content_type="text/calendar"):
        req = urllib.request.Request(self.url(path), data=body.encode() if body else None,
                                     method=method)
        if body:
            req.add_header("Content-Type", content_type)
        with urllib.request.urlopen(req, timeout=10) as answer:
            return answer.status

    def make_calendar(self, path):
        self.request("MKCALENDAR", path)

    def put(self, path, *events):
        self.request("PUT", path, vcalendar(*events))


def wait_until(predicate, timeout, what):
    """wait_for with the time it took."""
    began = time.monotonic()
    value = wait_for(predicate, timeout=timeout, interval=0.05, what=what)
    return value, time.monotonic() - began


SERVICE_FILES = "/usr/share/dbus-1/services"
CALENDAR_SERVICES = ("org.gnome.evolution.dataserver.Sources5",
                     "org.gnome.evolution.dataserver.Calendar8")


class OwnServicesDesktop(Desktop):
    """A desktop whose session bus starts only the services named, from a
    folder of its own, not the machine's: with none, a desktop without
    Evolution Data Server; with CALENDAR_SERVICES, one whose calendar
    factory can be taken away (remove_service) as if it were uninstalled."""

    def __init__(self, services=CALENDAR_SERVICES, **kwargs):
        self.services = services
        super().__init__(**kwargs)

    def _start_bus(self):
        self.service_dir = os.path.join(self.tmp, "services")
        os.makedirs(self.service_dir)
        for name in self.services:
            shutil.copy(os.path.join(SERVICE_FILES, name + ".service"), self.service_dir)
        config = os.path.join(self.tmp, "session.conf")
        with open(config, "w") as f:
            f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir={self.tmp}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{self.service_dir}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        bus = subprocess.run(["dbus-daemon", f"--config-file={config}", "--fork",
                              "--print-address=1", "--print-pid=1", "--nopidfile"],
                             capture_output=True, text=True, check=True, env=self.env)
        address, pid = bus.stdout.split()[:2]
        self.bus_pid = int(pid)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def remove_service(self, name):
        os.remove(os.path.join(self.service_dir, name + ".service"))
        # The bus reads its service folders again when told to.
        subprocess.run(["dbus-send", "--session", "--type=method_call", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus.ReloadConfig"],
                       env=self.env, check=True, timeout=10)

    def service_processes(self, prefix):
        """The processes of this desktop's bus whose name starts with prefix:
        D-Bus activation does not leave them below the bus daemon."""
        wanted = f"DBUS_SESSION_BUS_ADDRESS={self.env['DBUS_SESSION_BUS_ADDRESS']}".encode()
        found = []
        for entry in os.listdir("/proc"):
            try:
                if not entry.isdigit():
                    continue
                with open(f"/proc/{entry}/comm") as f:
                    if not f.read().startswith(prefix):
                        continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if wanted in f.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
        return found


MENU_PATH = "/org/ayatana/NotificationItem/main_tray/Menu"


def tray_labels(desk):
    """The tray menu's entries, read over D-Bus as a tray host reads them,
    or None before the menu is there."""
    layout = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "com.quorvane.bannerfly", "--object-path",
         MENU_PATH, "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"],
        env=desk.env, capture_output=True, text=True, timeout=10)
    if layout.returncode != 0:
        return None
    return re.findall(r"'label': <'(.*?)'>", layout.stdout)


def tray_meetings(desk):
    """The meetings the tray menu lists ("HH:MM «title»"): the overlay's
    agenda as the user sees it."""
    labels = tray_labels(desk)
    return None if labels is None else [l for l in labels if re.match(r"\d\d:\d\d «", l)]
