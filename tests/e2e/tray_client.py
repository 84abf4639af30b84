"""Reads and clicks a tray item's menu the way a tray host does (dbusmenu).
Usage: tray_client.py BUS PATH menu|title|icon|click LABEL. Needs gi (/usr/bin/python3)."""

import sys
import time

from gi.repository import Gio, GLib

bus_name, path, action = sys.argv[1], sys.argv[2], sys.argv[3]
bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def prop(name):
    reply = bus.call_sync(bus_name, path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), GLib.VariantType("(v)"),
                          Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def layout():
    menu_path = prop("Menu")
    reply = bus.call_sync(bus_name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                          GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
    _revision, (_id, _props, children) = reply.unpack()
    return menu_path, children


if action == "title":
    print(prop("Title"))
elif action == "icon":
    print(prop("IconName"))
elif action == "menu":
    _, children = layout()
    for _cid, props, _sub in children:
        if props.get("visible", True) is False:
            continue
        print("-" if props.get("type") == "separator" else props.get("label", ""))
elif action == "click":
    menu_path, children = layout()
    for cid, props, _sub in children:
        if props.get("label") == sys.argv[4]:
            try:
                bus.call_sync(bus_name, menu_path, "com.canonical.dbusmenu", "Event",
                              GLib.Variant("(isvu)", (cid, "clicked", GLib.Variant("s", ""), int(time.time()))),
                              None, Gio.DBusCallFlags.NONE, 5000, None)
            except GLib.Error as e:
                # "Quit" may end the program before its reply goes out.
                if "NoReply" not in e.message:
                    raise
            break
    else:
        sys.exit(f"no menu item {sys.argv[4]!r}")
