"""A private stand-in for the system bus: a dbus-daemon of its own with a
fake NetworkManager (what GIO's network monitor reads) and a fake logind
(PrepareForSleep), driven by the tests. The program under test gets the
bus's address as DBUS_SYSTEM_BUS_ADDRESS; the machine's own system bus is
never touched.

Run as a script it serves both on the bus whose address is its argument,
prints "ready" once both names are owned, and reads commands from its
standard input, one a line: "network down", "network up", "resume". It
prints "done COMMAND" once the signals are sent, and ends with its input.
"""

import os
import subprocess
import sys
import threading

NM_XML = """
<node>
  <interface name="org.freedesktop.NetworkManager">
    <property name="State" type="u" access="read"/>
    <property name="Connectivity" type="u" access="read"/>
    <property name="Metered" type="u" access="read"/>
    <signal name="PropertiesChanged"><arg type="a{sv}"/></signal>
  </interface>
</node>"""
LOGIND_XML = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
</node>"""
NM_PATH = "/org/freedesktop/NetworkManager"
NM_IFACE = "org.freedesktop.NetworkManager"
LOGIND_PATH = "/org/freedesktop/login1"
LOGIND_IFACE = "org.freedesktop.login1.Manager"
# NetworkManager's NMState and NMConnectivityState.
CONNECTED_GLOBAL, DISCONNECTED = 70, 20
FULL, NONE = 4, 1


class FakeSystemBus:
    """The bus and its services, for one test; `env` is what the program
    under test must add to its environment."""

    def __init__(self, env):
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                              "--print-pid=1", "--nopidfile"],
                             capture_output=True, text=True, check=True, env=env)
        self.address, pid = bus.stdout.split()[:2]
        self.bus_pid = int(pid)
        self.env = {"DBUS_SYSTEM_BUS_ADDRESS": self.address}
        self.services = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__),
                                          self.address],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         text=True, env=env)
        if self.services.stdout.readline().strip() != "ready":
            raise AssertionError("the fake system services did not start")

    def send(self, command):
        self.services.stdin.write(command + "\n")
        self.services.stdin.flush()
        line = self.services.stdout.readline().strip()
        if line != f"done {command}":
            raise AssertionError(f"fake system services: {line!r} for {command!r}")

    def close(self):
        try:
            self.services.stdin.close()
            self.services.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.services.kill()
            self.services.wait()
        self.services.stdout.close()
        try:
            os.kill(self.bus_pid, 15)
        except ProcessLookupError:
            pass


def serve(address):
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib

    connection = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    state = {"State": CONNECTED_GLOBAL, "Connectivity": FULL, "Metered": 4}

    def get_property(_conn, _sender, _path, _iface, name):
        return GLib.Variant("u", state[name])

    nm = Gio.DBusNodeInfo.new_for_xml(NM_XML).interfaces[0]
    connection.register_object(NM_PATH, nm, None, get_property, None)
    logind = Gio.DBusNodeInfo.new_for_xml(LOGIND_XML).interfaces[0]
    connection.register_object(LOGIND_PATH, logind, None, None, None)
    for name in ("org.freedesktop.NetworkManager", "org.freedesktop.login1"):
        reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "RequestName",
                                     GLib.Variant("(su)", (name, 4)), None,
                                     Gio.DBusCallFlags.NONE, -1, None)
        if reply.unpack()[0] != 1:
            raise SystemExit(f"cannot own {name}")

    def network(up):
        state["State"] = CONNECTED_GLOBAL if up else DISCONNECTED
        state["Connectivity"] = FULL if up else NONE
        changed = {k: GLib.Variant("u", state[k]) for k in ("State", "Connectivity")}
        # The standard signal updates what a client holds; NetworkManager's
        # own one is what GIO's monitor acts on.
        connection.emit_signal(None, NM_PATH, "org.freedesktop.DBus.Properties",
                               "PropertiesChanged",
                               GLib.Variant("(sa{sv}as)", (NM_IFACE, changed, [])))
        connection.emit_signal(None, NM_PATH, NM_IFACE, "PropertiesChanged",
                               GLib.Variant("(a{sv})", (changed,)))

    def resume():
        connection.emit_signal(None, LOGIND_PATH, LOGIND_IFACE, "PrepareForSleep",
                               GLib.Variant("(b)", (True,)))
        connection.emit_signal(None, LOGIND_PATH, LOGIND_IFACE, "PrepareForSleep",
                               GLib.Variant("(b)", (False,)))

    commands = {"network down": lambda: network(False), "network up": lambda: network(True),
                "resume": resume}
    loop = GLib.MainLoop()

    def run(command):
        commands[command]()
        connection.flush_sync(None)
        print(f"done {command}", flush=True)
        return False

    def read_commands():
        for line in sys.stdin:
            if line.strip() in commands:
                GLib.idle_add(run, line.strip())
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_commands, daemon=True).start()
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    serve(sys.argv[1])
