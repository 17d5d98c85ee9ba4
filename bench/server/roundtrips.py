#!/usr/bin/python3
"""Enquiry round trips through the buslink server, COUNT times: Exchange, Send + Receive, or
Send + Receive with LastError and every item read as separate calls ("items").

Usage: roundtrips.py BUS_ADDRESS PORT COUNT [exchange|send-receive|items] [BAUD_INDEX] [ENQUIRY]
Prints: transactions/s and the client's CPU in us per transaction.
"""
import sys
import time

import dbus

IFACE = "org.tqv318.Buslink.clsZelbusControl"
OMITTED = dbus.Array([], signature="v")

address, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
mode = sys.argv[4] if len(sys.argv) > 4 else "send-receive"
baud = int(sys.argv[5]) if len(sys.argv) > 5 else 6
enquiry = sys.argv[6] if len(sys.argv) > 6 else "01M101"
bus = dbus.bus.BusConnection(address)
factory = bus.get_object("org.tqv318.Buslink", "/org/tqv318/Buslink")
obj = bus.get_object("org.tqv318.Buslink", factory.Create(dbus_interface="org.tqv318.Buslink"))
zelbus = dbus.Interface(obj, IFACE)
props = dbus.Interface(obj, dbus.PROPERTIES_IFACE)
props.Set(IFACE, "CommPort", port)
props.Set(IFACE, "BaudRate", baud)
props.Set(IFACE, "PortOpen", True)
if props.Get(IFACE, "LastError") != 0:
    sys.exit("cannot open COM%d" % port)


def exchange():
    reply, items, error = zelbus.Exchange(enquiry, 1, OMITTED, OMITTED, OMITTED, OMITTED)
    return error == 0 and reply and items


def send_receive():
    zelbus.Send(enquiry, 1, OMITTED, False)
    return zelbus.Receive(OMITTED, OMITTED, OMITTED)


def items():
    if not send_receive() or props.Get(IFACE, "LastError") != 0:
        return None
    labels = list(props.Get(IFACE, "ZelbusLabels"))[1:]
    return [zelbus.GetZelbusItem(label, labels[:i + 1].count(label))
            for i, label in enumerate(labels)]


once = {"exchange": exchange, "items": items}.get(mode, send_receive)
try:
    for _ in range(20):  # warm up
        once()
except dbus.exceptions.DBusException as e:
    # An older server, run beside this one, may not have the member at all.
    if e.get_dbus_name() != "org.freedesktop.DBus.Error.UnknownMethod":
        raise
    sys.exit("the server has no %s" % mode)
wall, cpu = time.monotonic(), time.process_time()
for _ in range(count):
    if not once():
        sys.exit("no reply")
wall, cpu = time.monotonic() - wall, time.process_time() - cpu
print("%.1f %.1f" % (count / wall, cpu / count * 1e6))
zelbus.Release()
