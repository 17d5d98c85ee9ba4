#!/usr/bin/python3
"""Enquiry round trips through the buslink server: Send + Receive of "01M101", COUNT times.

Usage: roundtrips.py BUS_ADDRESS PORT COUNT   (prints: transactions/s and client CPU us/tx)
"""
import sys
import time

import dbus

IFACE = "org.tqv318.Buslink.clsZelbusControl"
OMITTED = dbus.Array([], signature="v")

address, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
bus = dbus.bus.BusConnection(address)
factory = bus.get_object("org.tqv318.Buslink", "/org/tqv318/Buslink")
obj = bus.get_object("org.tqv318.Buslink", factory.Create(dbus_interface="org.tqv318.Buslink"))
zelbus = dbus.Interface(obj, IFACE)
props = dbus.Interface(obj, dbus.PROPERTIES_IFACE)
props.Set(IFACE, "CommPort", port)
props.Set(IFACE, "PortOpen", True)
if props.Get(IFACE, "LastError") != 0:
    sys.exit("cannot open COM%d" % port)

for _ in range(20):  # warm up
    zelbus.Send("01M101", 1, OMITTED, False)
    zelbus.Receive(OMITTED, OMITTED, OMITTED)
wall, cpu = time.monotonic(), time.process_time()
for _ in range(count):
    zelbus.Send("01M101", 1, OMITTED, False)
    if not zelbus.Receive(OMITTED, OMITTED, OMITTED):
        sys.exit("no reply")
wall, cpu = time.monotonic() - wall, time.process_time() - cpu
print("%.1f %.1f" % (count / wall, cpu / count * 1e6))
zelbus.Release()
