#!/usr/bin/python3
"""The buslink server driven from Python with python3-dbus, as a user would: a private session
bus that starts the server from a service file, tqv318-sim on a pseudo-terminal, and the README's
example script run against them.

Usage: tst_python_client.py SERVER SIMULATOR EXAMPLE
"""
import os
import subprocess
import sys
import tempfile
import unittest

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVER, SIMULATOR, EXAMPLE = sys.argv[1:4]
IFACE = "org.tqv318.Buslink.clsZelbusControl"
OMITTED = dbus.Array([], signature="v")


class PythonClient(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        base = os.environ.get("BUSLINK_TEST_TMP") or None
        if base:
            os.makedirs(base, exist_ok=True)
        cls.tmp = tempfile.TemporaryDirectory(dir=base)
        root = cls.tmp.name
        ports = os.path.join(root, "ports")
        os.makedirs(os.path.join(root, "services"))
        with open(os.path.join(root, "services", "org.tqv318.Buslink.service"), "w") as f:
            f.write("[D-BUS Service]\nName=org.tqv318.Buslink\nExec=%s\n" % SERVER)
        # An abstract socket: no file to leave behind, and no limit on the temporary folder's
        # path (a socket's path holds 107 bytes).
        cls.socket = "tqv318-bus-%d-%s" % (os.getpid(), os.path.basename(root))
        with open(os.path.join(root, "bus.conf"), "w") as f:
            f.write("""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:abstract=%s</listen><auth>EXTERNAL</auth>
<servicedir>%s/services</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy>
</busconfig>""" % (cls.socket, root))
        cls.env = dict(os.environ, BUSLINK_PORTS_DIR=ports, HOME=root,
                       XDG_CONFIG_HOME=os.path.join(root, "config"))
        cls.sim = subprocess.Popen([SIMULATOR, "--port", "3", "--no-stdin"], env=cls.env,
                                   stdout=subprocess.PIPE, text=True)
        assert cls.sim.stdout.readline().startswith("tqv318-sim: COM3")
        cls.daemon = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + os.path.join(root, "bus.conf"), "--nofork",
             "--nopidfile", "--print-address=1"], env=cls.env, stdout=subprocess.PIPE, text=True)
        cls.address = cls.daemon.stdout.readline().strip()
        cls.env["DBUS_SESSION_BUS_ADDRESS"] = cls.address

    @classmethod
    def tearDownClass(cls):
        for p in (cls.daemon, cls.sim):
            p.terminate()
            p.wait(10)
        cls.tmp.cleanup()

    def test_readme_example(self):
        run = subprocess.run([sys.executable, EXAMPLE, "3"], env=self.env, capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines(), [
            "TQV318     Ready",
            "23.5°C   Fw 1.04",
            "Enter: ACK",
            "Setup        1/4",
            "Lo limit   90.0Ω",
        ])

    def test_receive_as_event(self):
        DBusGMainLoop(set_as_default=True)
        bus = dbus.bus.BusConnection(self.address)
        factory = bus.get_object("org.tqv318.Buslink", "/org/tqv318/Buslink")
        obj = bus.get_object("org.tqv318.Buslink",
                             factory.Create(dbus_interface="org.tqv318.Buslink"))
        zelbus = dbus.Interface(obj, IFACE)
        props = dbus.Interface(obj, dbus.PROPERTIES_IFACE)
        props.Set(IFACE, "CommPort", 3)
        props.Set(IFACE, "PortOpen", True)
        self.assertEqual(props.Get(IFACE, "LastError"), 0)

        events = []
        loop = GLib.MainLoop()
        zelbus.connect_to_signal("OnReceive", lambda data, error: (events.append((data, error)),
                                                                    loop.quit()))
        zelbus.Send("01M101", 1, OMITTED, False)
        zelbus.ReceiveAsEvent(OMITTED, OMITTED, 1000)
        GLib.timeout_add(10000, loop.quit)
        loop.run()
        self.assertEqual(len(events), 1)
        self.assertIn(events[0][0], ("a0", "a1"))
        self.assertEqual(events[0][1], 0)
        self.assertFalse(props.Get(IFACE, "ReceiveInProgress"))
        # The item lists come back as lists of strings.
        self.assertEqual(list(props.Get(IFACE, "ZelbusLabels")), ["", "a"])

        with self.assertRaises(dbus.DBusException) as caught:
            props.Set(IFACE, "BaudRate", 14)
        self.assertEqual(caught.exception.get_dbus_name(),
                         "org.freedesktop.DBus.Error.InvalidArgs")
        zelbus.Release()
        bus.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
