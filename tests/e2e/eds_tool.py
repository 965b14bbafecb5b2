"""Changes a desktop calendar through Evolution Data Server's own API, on the
session bus of its environment (the tests' private one), one operation per
run so that each test's bus is the one used:

  eds_tool.py create SOURCE_UID   < VEVENTs   creates each component
  eds_tool.py modify SOURCE_UID   < VEVENTs   replaces each (this instance
                                              only, for one with RECURRENCE-ID)
  eds_tool.py remove SOURCE_UID EVENT_UID     removes a whole series
  eds_tool.py refresh SOURCE_UID              has the backend read its server
  eds_tool.py remove-source SOURCE_UID        takes the calendar out of the
                                              registry
  eds_tool.py wait-source SOURCE_UID          until the registry lists it
"""

import sys
import time

import gi

gi.require_version("ECal", "2.0")
gi.require_version("EDataServer", "1.2")
gi.require_version("ICalGLib", "3.0")
from gi.repository import ECal, EDataServer, ICalGLib  # noqa: E402


def registry_source(uid, timeout=30):
    registry = EDataServer.SourceRegistry.new_sync(None)
    deadline = time.monotonic() + timeout
    while True:
        source = registry.ref_source(uid)
        if source is not None:
            return source
        if time.monotonic() > deadline:
            sys.exit(f"no source {uid}")
        time.sleep(0.2)
        registry = EDataServer.SourceRegistry.new_sync(None)


# Not waiting for the backend to reach a server (-1 as an unsigned 32-bit value).
NO_WAIT = 0xFFFFFFFF


def client(uid):
    return ECal.Client.connect_sync(registry_source(uid), ECal.ClientSourceType.EVENTS, NO_WAIT,
                                    None)


def components(text):
    calendar = ICalGLib.Component.new_from_string(text)
    events = []
    event = calendar.get_first_component(ICalGLib.ComponentKind.VEVENT_COMPONENT)
    while event is not None:
        events.append(event)
        event = calendar.get_next_component(ICalGLib.ComponentKind.VEVENT_COMPONENT)
    return events


def main(argv):
    command, uid = argv[1], argv[2]
    if command == "wait-source":
        registry_source(uid)
    elif command == "create":
        cal = client(uid)
        for event in components(sys.stdin.read()):
            cal.create_object_sync(event, ECal.OperationFlags.NONE, None)
    elif command == "modify":
        cal = client(uid)
        for event in components(sys.stdin.read()):
            mod = (ECal.ObjModType.THIS if event.get_first_property(
                ICalGLib.PropertyKind.RECURRENCEID_PROPERTY) else ECal.ObjModType.ALL)
            cal.modify_object_sync(event, mod, ECal.OperationFlags.NONE, None)
    elif command == "refresh":
        client(uid).refresh_sync(None)
    elif command == "remove-source":
        registry_source(uid).remove_sync(None)
    elif command == "remove":
        client(uid).remove_object_sync(argv[3], None, ECal.ObjModType.ALL,
                                       ECal.OperationFlags.NONE, None)
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main(sys.argv)
