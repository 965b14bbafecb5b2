"""A GNOME 48 session for the end-to-end tests: mutter 48 from the Debian 13
root (harness.in_root), headless with one virtual monitor, with XWayland,
PipeWire, a private D-Bus session and a temporary HOME.

Input goes through mutter's RemoteDesktop D-Bus API, and pictures come from
its ScreenCast API: a screen cast of the monitor, tied to the remote-desktop
session (absolute pointer motion is given in a stream's coordinates), read by
GStreamer's PipeWire source in the root as raw frames.

The program reads GNOME's version from GNOME Shell, which the rig does not
run (its panel and overview would lie over the test's client): the test
answers GNOME Shell's ShellVersion with mutter's own version, which is GNOME
Shell's (mutter decides what takes a click)."""

import os
import glob
import subprocess
import threading

from gi.repository import Gio, GLib

from harness import (SCREEN_H, SCREEN_W, Desktop, ScreenSizedClient, connect_x, in_root,
                     wait_for, x_display_in)

BTN_LEFT = 0x110
SHELL_XML = """<node><interface name="org.gnome.Shell">
<property name="ShellVersion" type="s" access="read"/></interface></node>"""


class MutterHeadlessDesktop(ScreenSizedClient, Desktop):
    """The program runs as on GNOME: on XWayland (mutter offers no
    layer-shell), with WAYLAND_DISPLAY set."""

    def __init__(self):
        self._prepare_session((SCREEN_W, SCREEN_H))
        self.x = None
        self._start_bus()
        runtime = self.env["XDG_RUNTIME_DIR"]
        x_sockets = os.path.join(self.tmp, "x11-sockets")
        self.env.update({"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "GNOME",
                         "WAYLAND_DISPLAY": "wayland-bannerfly"})
        for name, argv in (("pipewire", ["pipewire"]), ("wireplumber", ["wireplumber"]),
                           ("compositor", ["mutter", "--wayland", "--headless",
                                           "--virtual-monitor", f"{SCREEN_W}x{SCREEN_H}",
                                           "--wayland-display", self.env["WAYLAND_DISPLAY"]])):
            self.logs[name] = os.path.join(self.tmp, f"{name}.log")
            with open(self.logs[name], "w") as log:
                self.compositor = subprocess.Popen(in_root(argv, x_sockets), env=self.env,
                                                   stdout=log, stderr=subprocess.STDOUT)
            self.procs.append(self.compositor)  # mutter, started last
            if name == "pipewire":
                wait_for(lambda: os.path.exists(os.path.join(runtime, "pipewire-0")), timeout=20,
                         what="PipeWire's socket")
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        wait_for(lambda: self._has("org.gnome.Mutter.RemoteDesktop"), timeout=60,
                 what="mutter on the bus")
        self.version = subprocess.run(in_root(["mutter", "--version"], x_sockets),
                                      capture_output=True, text=True,
                                      timeout=30).stdout.split()[1]
        self._serve_shell_version()

        def xwayland():
            auth = glob.glob(os.path.join(runtime, ".mutter-Xwaylandauth.*"))
            found = x_display_in(x_sockets)
            return found and auth and (found, auth[0])

        display_name, auth = wait_for(xwayland, timeout=60, what="mutter's XWayland")
        self.env.update({"DISPLAY": display_name, "XAUTHORITY": auth})
        self.x = wait_for(lambda: connect_x(display_name, auth), timeout=30,
                          what="an XWayland connection")
        self._start_remote_desktop()
        self.client_log = None

    # ------------------------------------------------------------------ D-Bus
    def _has(self, name):
        return self._call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameHasOwner", GLib.Variant("(s)", (name,)))[0]

    def _call(self, dest, path, interface, method, args=None):
        return self.bus.call_sync(dest, path, interface, method, args, None,
                                  Gio.DBusCallFlags.NONE, 20000, None).unpack()

    def _serve_shell_version(self):
        """Answers org.gnome.Shell's ShellVersion on a connection of its own,
        served by a main loop in a thread of its own."""
        ready = threading.Event()
        self.shell_loop = None

        def serve():
            context = GLib.MainContext.new()
            context.push_thread_default()
            bus = Gio.DBusConnection.new_for_address_sync(
                self.env["DBUS_SESSION_BUS_ADDRESS"],
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
            info = Gio.DBusNodeInfo.new_for_xml(SHELL_XML).interfaces[0]
            bus.register_object("/org/gnome/Shell", info, None,
                                lambda *_: GLib.Variant("s", self.version), None)
            bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", ("org.gnome.Shell", 4)), None,
                          Gio.DBusCallFlags.NONE, 5000, None)
            self.shell_loop = GLib.MainLoop(context)
            ready.set()
            self.shell_loop.run()
            bus.close_sync(None)

        threading.Thread(target=serve, daemon=True).start()
        ready.wait(20)

    # ------------------------------------------------------------------ input and pictures
    def _start_remote_desktop(self):
        """A remote-desktop session with a screen cast of the monitor, whose
        frames a GStreamer pipeline in the root hands over (latest_frame)."""
        self.session = self._call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                  "org.gnome.Mutter.RemoteDesktop", "CreateSession")[0]
        session_id = self._call("org.gnome.Mutter.RemoteDesktop", self.session,
                                "org.freedesktop.DBus.Properties", "Get",
                                GLib.Variant("(ss)", ("org.gnome.Mutter.RemoteDesktop.Session",
                                                      "SessionId")))[0]
        cast = self._call("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast",
                          "org.gnome.Mutter.ScreenCast", "CreateSession",
                          GLib.Variant("(a{sv})", ({"remote-desktop-session-id":
                                                    GLib.Variant("s", session_id)},)))[0]
        state = self._call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                           "org.gnome.Mutter.DisplayConfig", "GetCurrentState")
        connector = state[1][0][0][0]
        self.stream = self._call("org.gnome.Mutter.ScreenCast", cast,
                                 "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                                 GLib.Variant("(sa{sv})", (connector, {
                                     "cursor-mode": GLib.Variant("u", 0)})))[0]  # hidden
        node = []
        self.bus.signal_subscribe("org.gnome.Mutter.ScreenCast",
                                  "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
                                  self.stream, None, Gio.DBusSignalFlags.NONE,
                                  lambda *args: node.append(args[5].unpack()[0]))
        self._call("org.gnome.Mutter.RemoteDesktop", self.session,
                   "org.gnome.Mutter.RemoteDesktop.Session", "Start")
        context = GLib.MainContext.default()
        wait_for(lambda: (context.iteration(False), node)[1], timeout=20, interval=0.05,
                 what="the screen cast's PipeWire stream")
        self.logs["pictures"] = os.path.join(self.tmp, "gstreamer.log")
        self.frame = None
        with open(self.logs["pictures"], "w") as log:
            self.pictures = subprocess.Popen(
                in_root(["gst-launch-1.0", "-q", "pipewiresrc", f"path={node[0]}",
                         "always-copy=true", "!", "videoconvert", "!",
                         f"video/x-raw,format=BGRx,width={SCREEN_W},height={SCREEN_H}", "!",
                         "fdsink", "fd=1"], os.path.join(self.tmp, "x11-sockets")),
                env=self.env, stdout=subprocess.PIPE, stderr=log)
        self.procs.append(self.pictures)
        threading.Thread(target=self._read_frames, daemon=True).start()
        wait_for(lambda: self.frame, timeout=30, what="a first frame of the screen cast")

    def _read_frames(self):
        size = SCREEN_W * SCREEN_H * 4
        stream = self.pictures.stdout
        while True:
            frame = stream.read(size)
            if len(frame) < size:
                return
            self.frame = frame

    def _notify(self, method, args):
        self._call("org.gnome.Mutter.RemoteDesktop", self.session,
                   "org.gnome.Mutter.RemoteDesktop.Session", method, args)

    def click(self, x, y):
        """Moves the pointer to (x, y) from elsewhere, as a hand would, and
        clicks its first button there."""
        for at in ((x + 40, y + 40), (x, y)):
            self._notify("NotifyPointerMotionAbsolute",
                         GLib.Variant("(sdd)", (self.stream, float(at[0]), float(at[1]))))
        for pressed in (True, False):
            self._notify("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, pressed)))

    def snapshot(self):
        """The latest frame: the whole screen as B, G, R, x bytes."""
        return self.frame

    def grab(self, x, y, w, h):
        frame = self.frame
        pixels = []
        for row in range(y, y + h):
            line = frame[(row * SCREEN_W + x) * 4:(row * SCREEN_W + x + w) * 4]
            pixels.extend(line[i + 2] << 16 | line[i + 1] << 8 | line[i]
                          for i in range(0, len(line), 4))
        return pixels

    def screenshot(self, name):
        os.makedirs(self.shots or self.tmp, exist_ok=True)
        return self.save_png(self.frame, name)

    def client_argv(self):
        """The client full screen, as mutter gives no other way to make one."""
        return ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "fullscreen_client.py"),
                str(SCREEN_W), str(SCREEN_H)]

    def start_wayland_client(self):
        super().start_wayland_client()
        with open(self.client_log) as f:  # it was before it took a click
            if "full screen" not in f.read():
                raise AssertionError("the client is not full screen")

    # ------------------------------------------------------------------ windows
    def ordinary_windows(self):
        """The titles of the X windows mutter manages (the program's)."""
        return self.managed_titles()

    def close(self):
        try:
            self._call("org.gnome.Mutter.RemoteDesktop", self.session,
                       "org.gnome.Mutter.RemoteDesktop.Session", "Stop")
        except Exception:  # mutter may be gone already
            pass
        if self.shell_loop:
            self.shell_loop.quit()
        super().close()
