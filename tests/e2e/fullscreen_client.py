"""A native Wayland client of the test's own that goes full screen by
itself (weston-eventdemo cannot be asked to where no window-manager command
does it, as on mutter): black, with a red square in the middle, writing "full screen" once
it is, and each button press as weston-eventdemo --log-button does, so that
harness.logged_presses reads it.

    /usr/bin/python3 fullscreen_client.py WIDTH HEIGHT  (with WAYLAND_DISPLAY set)"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


STYLE = b"window { background: black; } #square { background: red; }"


def pressed(_window, event):
    if event.type == Gdk.EventType.BUTTON_PRESS:
        print(f"button: {event.button}, state: pressed, x: {int(event.x)}, y: {int(event.y)}",
              flush=True)
    return True


def state_changed(_window, event):
    if event.new_window_state & Gdk.WindowState.FULLSCREEN:
        print("full screen", flush=True)
    return False


def main():
    Gdk.set_allowed_backends("wayland")
    Gtk.init([])
    style = Gtk.CssProvider()
    style.load_from_data(STYLE)
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), style,
                                             Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    window = Gtk.Window(title="Full-screen client")
    square = Gtk.Box(name="square", halign=Gtk.Align.CENTER, valign=Gtk.Align.CENTER)
    width, height = int(sys.argv[1]), int(sys.argv[2])
    square.set_size_request(width // 2, height // 2)
    window.add(square)
    window.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
    window.connect("button-press-event", pressed)
    window.connect("window-state-event", state_changed)
    window.connect("destroy", Gtk.main_quit)
    window.fullscreen()
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
