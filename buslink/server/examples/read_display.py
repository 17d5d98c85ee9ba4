#!/usr/bin/python3
"""Reads the TQV318's display through the buslink server, presses Enter and reads it again.

Usage: read_display.py [PORT]   (the COM port number, default 1)
"""
import sys

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "org.tqv318.Buslink.clsZelbusControl"
OMITTED = dbus.Array([], signature="v")  # an optional argument left out
zb_COMMAND, zb_ENQUIRY = 0, 1
# The LCD's own codes for the degree sign, Ohm and the bar block.
LCD = str.maketrans({"\xdf": "°", "\xf4": "Ω", "\xff": "█"})

DBusGMainLoop(set_as_default=True)  # signals need a main loop
bus = dbus.SessionBus()
factory = bus.get_object("org.tqv318.Buslink", "/org/tqv318/Buslink")
obj = bus.get_object("org.tqv318.Buslink", factory.Create(dbus_interface="org.tqv318.Buslink"))
zelbus = dbus.Interface(obj, IFACE)
props = dbus.Interface(obj, dbus.PROPERTIES_IFACE)

props.Set(IFACE, "CommPort", int(sys.argv[1]) if len(sys.argv) > 1 else 1)
props.Set(IFACE, "StripQuotes", True)
props.Set(IFACE, "PortOpen", True)
if props.Get(IFACE, "LastError") != 0:
    sys.exit("cannot open the port: " + props.Get(IFACE, "LastErrorDescription"))


def show():
    # One call: the enquiry, its reply, the reply's items and LastError.
    reply, items, error = zelbus.Exchange("01M100", zb_ENQUIRY, OMITTED, OMITTED, OMITTED, OMITTED)
    if error != 0:
        sys.exit("no answer: " + props.Get(IFACE, "LastErrorDescription"))
    values = dict(items)
    for label in "cd":
        print(values[label].translate(LCD))


show()
loop = GLib.MainLoop()


def acknowledged(data, error):
    print("Enter:", "ACK" if error == 0 else "not acknowledged (error %d)" % error)
    loop.quit()


zelbus.connect_to_signal("OnZelbusCmdAckNak", acknowledged)
zelbus.Send("01M101", zb_COMMAND, OMITTED, True)  # the acknowledgement comes as a signal
GLib.timeout_add(5000, loop.quit)
loop.run()
show()
zelbus.Release()
