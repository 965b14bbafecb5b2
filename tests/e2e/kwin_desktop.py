"""A KDE Plasma 6 session for the end-to-end tests: kwin_wayland 6 from the
Debian 13 root (harness.in_root), with XWayland, a private D-Bus session and
a temporary HOME.

KWin runs nested in an Xvfb, whose screen gives the pictures: without a GPU
(no render node) KWin composites with QPainter, where its screenshot
interface (org.kde.KWin.ScreenShot2, an effect) is not offered, on the
virtual backend as nested.

KWin keeps pointer injection (org_kde_kwin_fake_input) from clients that no
desktop file authorises by their executable. The test process itself drives
the pointer: a desktop file in the temporary home names its Python, and the
root is shown that Python at the same path, where KWin looks it up."""

import json
import os
import re
import struct
import subprocess

from harness import (SCREEN_H, SCREEN_W, NestedScreen, ScreenSizedClient, WaylandProgramDesktop,
                     in_root, wait_for, wayland_socket, x_display_in)

BTN_LEFT = 0x110


class KWinDesktop(NestedScreen, ScreenSizedClient, WaylandProgramDesktop):
    """The program runs as on Plasma: on Wayland, where KWin offers it
    layer-shell, with DISPLAY set to XWayland as well."""

    def __init__(self):
        super().__init__(compositor=False)
        self.outer_env = dict(self.env)
        del self.env["GDK_BACKEND"]  # the program chooses, as in a real session
        python = os.path.realpath("/proc/self/exe")
        self._authorise(python)
        runtime = self.env["XDG_RUNTIME_DIR"]
        x_sockets = os.path.join(self.tmp, "x11-sockets")
        self.env.update({"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "KDE",
                         "KDE_SESSION_VERSION": "6", "WAYLAND_DISPLAY": "wayland-bannerfly",
                         # print() of the scripts that list the windows
                         "QT_LOGGING_RULES": "kwin_scripting=true"})
        self.logs["compositor"] = os.path.join(self.tmp, "kwin.log")
        argv = ["kwin_wayland", "--x11-display", self.display_name, "--width", str(SCREEN_W),
                "--height", str(SCREEN_H), "--xwayland", "--socket", self.env["WAYLAND_DISPLAY"],
                "--no-lockscreen", "--no-global-shortcuts"]
        with open(self.logs["compositor"], "w") as log:
            self.compositor = subprocess.Popen(in_root(argv, x_sockets, shown=[python]),
                                               env=self.env, stdout=log,
                                               stderr=subprocess.STDOUT)
        self.procs.append(self.compositor)
        socket_path = os.path.join(runtime, self.env["WAYLAND_DISPLAY"])
        wait_for(lambda: os.path.exists(socket_path), timeout=30, what="KWin's Wayland socket")
        self.env["DISPLAY"] = wait_for(lambda: x_display_in(x_sockets), timeout=30,
                                       what="KWin's XWayland display")
        wait_for(lambda: self.bus_has("org.kde.KWin"), timeout=30, what="KWin on the bus")
        self.pointer = wayland_socket(socket_path)
        found = self.pointer.globals()
        if "org_kde_kwin_fake_input" not in found:
            raise AssertionError("KWin does not offer fake input to the test: "
                                 + self._log_tail())
        self.fake_input = self.pointer.bind(found["org_kde_kwin_fake_input"],
                                            "org_kde_kwin_fake_input", 4)
        self.pointer.send(self.fake_input, 0, wayland_string("bannerfly tests")
                          + wayland_string("driving the pointer"))  # authenticate
        self.pointer.roundtrip()
        self.client_log = None
        self.scripts = 0

    def _authorise(self, executable):
        """A desktop file that asks fake input for executable. KWin finds it
        through KService, which reads no application at all without a menu."""
        menus = os.path.join(self.env["XDG_CONFIG_HOME"], "menus")
        os.makedirs(menus, exist_ok=True)
        with open(os.path.join(menus, "applications.menu"), "w") as f:
            f.write("<Menu><Name>Applications</Name><DefaultAppDirs/>"
                    "<Include><All/></Include></Menu>\n")
        self.write_application("bannerfly-test-driver.desktop",
                               "Name=Bannerfly test driver\n"
                               f"Exec={executable}\n"
                               "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n")

    def _log_tail(self):
        with open(self.logs["compositor"], errors="replace") as f:
            return f.read()[-1500:]

    # ------------------------------------------------------------------ windows
    def script(self, expression):
        """The value of a JavaScript expression run inside KWin (its scripting
        API), which gives it back through print() in KWin's log."""
        self.scripts += 1
        mark = f"bannerfly-script-{self.scripts}"
        path = os.path.join(self.tmp, f"{mark}.js")
        with open(path, "w") as f:
            f.write(f"print('{mark} ' + JSON.stringify({expression}));\n")
        loaded = self.gdbus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.loadScript",
                            path, mark)
        number = int(re.search(r"-?\d+", loaded).group())
        self.gdbus("org.kde.KWin", f"/Scripting/Script{number}", "org.kde.kwin.Script.run")

        def printed():
            with open(self.logs["compositor"], errors="replace") as f:
                for line in f:
                    if line.startswith(f"js: {mark} "):
                        return [json.loads(line.split(mark + " ", 1)[1])]
            return None

        value = wait_for(printed, timeout=10, what="a script's answer from KWin")[0]
        self.gdbus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.unloadScript", mark)
        return value

    def ordinary_windows(self):
        """The captions of KWin's normal windows (a layer surface is none)."""
        return self.script("workspace.windowList().filter(w => w.normalWindow)"
                           ".map(w => w.caption)")

    def start_wayland_client(self):
        """The native client, made full screen."""
        super().start_wayland_client()
        pid = self.procs[-1].pid  # stdbuf execs the client
        self.script(f"workspace.windowList().filter(w => w.pid == {pid})"
                    ".map(w => {{ w.fullScreen = true; return w.fullScreen; }})")
        wait_for(lambda: self.script(f"workspace.windowList().filter(w => w.pid == {pid})"
                                     ".map(w => w.fullScreen)") == [True],
                 timeout=10, what="the client full screen")

    # ------------------------------------------------------------------ input
    def _move(self, x, y):
        self.pointer.send(self.fake_input, 9, struct.pack("<ii", x * 256, y * 256))

    def click(self, x, y):
        """Moves the pointer to (x, y) from elsewhere, as a hand would, and
        clicks its first button there."""
        self._move(x + 40, y + 40)
        self.pointer.roundtrip()
        self._move(x, y)
        self.pointer.roundtrip()
        for state in (1, 0):
            self.pointer.send(self.fake_input, 2, struct.pack("<II", BTN_LEFT, state))
        self.pointer.roundtrip()

    def close(self):
        self.pointer.sock.close()
        super().close()


def wayland_string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)
