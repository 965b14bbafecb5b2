"""Stand-ins for the desktop's services, served on a test's private D-Bus
session (never the machine's own buses): logind's session lock, the screen
saver, the global-shortcuts portal and the notification server. Each runs in
the test's process, on a GLib main loop of its own thread, and records what
the program asked of it."""

import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

V = GLib.Variant


class Bus:
    """One connection to the bus at `address`, served by its own thread."""

    def __init__(self, address):
        self.context = GLib.MainContext()
        self.loop = GLib.MainLoop.new(self.context, False)
        self.conn = None
        ready = threading.Event()

        def serve():
            self.context.push_thread_default()
            self.conn = Gio.DBusConnection.new_for_address_sync(
                address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
            ready.set()
            self.loop.run()

        self.thread = threading.Thread(target=serve, daemon=True)
        self.thread.start()
        if not ready.wait(10):
            raise AssertionError("no connection to the test bus")

    def run(self, fn):
        """Runs fn() on the bus's thread and gives its result."""
        done = threading.Event()
        out = {}

        def call(*_):
            try:
                out["value"] = fn()
            except Exception as e:  # handed back to the caller
                out["error"] = e
            done.set()
            return False

        source = GLib.idle_source_new()
        source.set_callback(call)
        source.attach(self.context)
        if not done.wait(10):
            raise AssertionError("the test bus's thread did not answer")
        if "error" in out:
            raise out["error"]
        return out.get("value")

    def later(self, fn):
        """Runs fn() on the bus's thread once the current call is over."""
        source = GLib.idle_source_new()
        source.set_callback(lambda *_: fn() and False)
        source.attach(self.context)

    def own(self, name):
        reply = self.conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "RequestName", V("(su)", (name, 4)),
                                    None, Gio.DBusCallFlags.NONE, -1, None)
        if reply.unpack()[0] != 1:
            raise AssertionError(f"could not own {name}")

    def serve(self, path, xml, methods, properties=None):
        """Exports the interfaces of `xml` at `path`: `methods[name](args)`
        gives the reply's tuple (or None for no reply values),
        `properties[name]()` a property's variant."""
        for info in Gio.DBusNodeInfo.new_for_xml(xml).interfaces:
            def call(conn, sender, path, iface, method, params, invocation):
                try:
                    result = methods[method](params.unpack(), sender)
                except Exception as e:
                    invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", str(e))
                    return
                invocation.return_value(result)

            def get(conn, sender, path, iface, name):
                return (properties or {})[name]()

            self.conn.register_object(path, info, call, get, None)

    def emit(self, path, iface, signal, params, destination=None):
        self.run(lambda: self.conn.emit_signal(destination, path, iface, signal, params))

    def properties_changed(self, path, iface, changed):
        self.emit(path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                  V("(sa{sv}as)", (iface, changed, [])))

    def close(self):
        self.run(lambda: self.conn.close_sync(None))
        self.loop.quit()
        self.thread.join(5)


SESSION = "/org/freedesktop/login1/session/_3"


class FakeLogind:
    """org.freedesktop.login1 with one session, whose LockedHint the test sets."""

    XML = """<node>
     <interface name="org.freedesktop.login1.Manager">
      <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
     </interface>
     <interface name="org.freedesktop.login1.Session">
      <property name="LockedHint" type="b" access="read"/>
     </interface></node>"""

    def __init__(self, bus):
        self.bus = bus
        self.locked = False
        self.asked = []

        def get_session(args, sender):
            self.asked.append(args[0])
            return V("(o)", (SESSION,))

        def setup():
            self.bus.serve("/org/freedesktop/login1", self.XML, {"GetSession": get_session})
            self.bus.serve(SESSION, self.XML, {}, {"LockedHint": lambda: V("b", self.locked)})
            self.bus.own("org.freedesktop.login1")

        bus.run(setup)

    def set_locked(self, locked):
        self.locked = locked
        self.bus.properties_changed(SESSION, "org.freedesktop.login1.Session",
                                    {"LockedHint": V("b", locked)})


class FakeScreenSaver:
    """org.freedesktop.ScreenSaver, whose Active state the test sets."""

    XML = """<node><interface name="org.freedesktop.ScreenSaver">
      <method name="GetActive"><arg type="b" direction="out"/></method>
      <signal name="ActiveChanged"><arg type="b"/></signal>
     </interface></node>"""
    PATH = "/org/freedesktop/ScreenSaver"

    def __init__(self, bus):
        self.bus = bus
        self.active = False

        def setup():
            self.bus.serve(self.PATH, self.XML, {"GetActive": lambda a, s: V("(b)", (self.active,))})
            self.bus.own("org.freedesktop.ScreenSaver")

        bus.run(setup)

    def set_active(self, active):
        self.active = active
        self.bus.emit(self.PATH, "org.freedesktop.ScreenSaver", "ActiveChanged", V("(b)", (active,)))


PORTAL_PATH = "/org/freedesktop/portal/desktop"


class FakeShortcutsPortal:
    """org.freedesktop.portal.Desktop with GlobalShortcuts: it accepts every
    session and binding at once, and records them."""

    XML = """<node>
     <interface name="org.freedesktop.portal.GlobalShortcuts">
      <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
      <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
       <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
      <method name="ListShortcuts"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
       <arg type="o" direction="out"/></method>
      <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
      <property name="version" type="u" access="read"/>
     </interface>
     <interface name="org.freedesktop.host.portal.Registry">
      <method name="Register"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/></method>
     </interface></node>"""

    def __init__(self, bus):
        self.bus = bus
        self.registered_apps = []
        self.sessions = []
        self.bound = {}  # shortcut id -> its properties

        def request(sender, options, results):
            token = options["handle_token"]
            path = f"{PORTAL_PATH}/request/{sender[1:].replace('.', '_')}/{token}"
            # Answered after the reply, as a portal does.
            self.bus.later(lambda: self.bus.conn.emit_signal(
                sender, path, "org.freedesktop.portal.Request", "Response",
                V("(ua{sv})", (0, results))))
            return V("(o)", (path,))

        def create(args, sender):
            options = args[0]
            session = f"{PORTAL_PATH}/session/{sender[1:].replace('.', '_')}/{options['session_handle_token']}"
            self.sessions.append((sender, session))
            return request(sender, options, {"session_handle": V("s", session)})

        def listed(args, sender):
            shortcuts = [(k, {"description": V("s", v["description"])}) for k, v in self.bound.items()]
            return request(sender, args[1], {"shortcuts": V("a(sa{sv})", shortcuts)})

        def bind(args, sender):
            session, shortcuts, _parent, options = args
            self.bound.update({sid: props for sid, props in shortcuts})
            return request(sender, options, {"shortcuts": V("a(sa{sv})", [
                (sid, {"description": V("s", p["description"]),
                       "trigger_description": V("s", p.get("preferred_trigger", ""))})
                for sid, p in shortcuts])})

        def register(args, sender):
            self.registered_apps.append(args[0])
            return None

        def setup():
            self.bus.serve(PORTAL_PATH, self.XML, {
                "CreateSession": create, "ListShortcuts": listed, "BindShortcuts": bind,
                "Register": register}, {"version": lambda: V("u", 2)})
            self.bus.own("org.freedesktop.portal.Desktop")

        bus.run(setup)

    def activate(self, shortcut_id):
        """The portal's Activated signal for the program's session."""
        sender, session = self.sessions[-1]
        self.bus.emit(PORTAL_PATH, "org.freedesktop.portal.GlobalShortcuts", "Activated",
                      V("(osta{sv})", (session, shortcut_id, 0, {})))


class FakeNotifications:
    """org.freedesktop.Notifications that keeps every notification, with the
    Inhibited property KDE Plasma's server has."""

    XML = """<node><interface name="org.freedesktop.Notifications">
      <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
       <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
       <arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
       <arg type="u" direction="out"/></method>
      <method name="CloseNotification"><arg type="u" direction="in"/></method>
      <method name="GetCapabilities"><arg type="as" direction="out"/></method>
      <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
       <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
      <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
      <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
      <property name="Inhibited" type="b" access="read"/>
     </interface></node>"""
    PATH = "/org/freedesktop/Notifications"
    IFACE = "org.freedesktop.Notifications"

    def __init__(self, bus):
        self.bus = bus
        self.inhibited = False
        self.shown = []  # dicts: id, summary, body, actions {key: label}, hints

        def notify(args, sender):
            app, replaces, icon, summary, body, actions, hints, timeout = args
            nid = replaces or len(self.shown) + 1
            self.shown.append({"id": nid, "sender": sender, "summary": summary, "body": body,
                               "actions": dict(zip(actions[::2], actions[1::2])), "hints": hints})
            return V("(u)", (nid,))

        def setup():
            self.bus.serve(self.PATH, self.XML, {
                "Notify": notify,
                "CloseNotification": lambda a, s: None,
                "GetCapabilities": lambda a, s: V("(as)", (["actions", "body", "persistence"],)),
                "GetServerInformation": lambda a, s: V("(ssss)", ("fake", "test", "1", "1.2")),
            }, {"Inhibited": lambda: V("b", self.inhibited)})
            self.bus.own("org.freedesktop.Notifications")

        bus.run(setup)

    def set_inhibited(self, inhibited):
        self.inhibited = inhibited
        self.bus.properties_changed(self.PATH, self.IFACE, {"Inhibited": V("b", inhibited)})

    def invoke(self, notification, key):
        """The user clicks the action `key` of a notification."""
        self.bus.emit(self.PATH, self.IFACE, "ActionInvoked", V("(us)", (notification["id"], key)))
