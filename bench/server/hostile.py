#!/usr/bin/python3
"""The buslink server under careless and hostile clients, measured from outside: threads,
descriptors and memory with many objects, how long a port stays held after its client is
killed, how long another client's Create waits meanwhile, setpriority calls per Create, and
whether the server survives stacked calls and oversized messages.

Usage: hostile.py SERVER SIMULATOR [--objects N] [--soft-files N]
Runs its own bus (limits as on a desktop session bus) and simulator in a temporary folder.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import dbus

SERVICE = "org.tqv318.Buslink"
IFACE = "org.tqv318.Buslink.clsZelbusControl"
SLEEPER = r"""
import dbus, sys
IFACE = "org.tqv318.Buslink.clsZelbusControl"
bus = dbus.bus.BusConnection(sys.argv[1])
f = bus.get_object("org.tqv318.Buslink", "/org/tqv318/Buslink")
o = bus.get_object("org.tqv318.Buslink", f.Create(dbus_interface="org.tqv318.Buslink"))
p = dbus.Interface(o, dbus.PROPERTIES_IFACE)
p.Set(IFACE, "CommPort", 3)
p.Set(IFACE, "PortOpen", True)
print(p.Get(IFACE, "LastError"), flush=True)
dbus.Interface(o, IFACE).Sleep(2147483647, timeout=3600)
"""


def proc(pid):
    status = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            status[key] = value.strip()
    return {"threads": int(status["Threads"]), "fds": len(os.listdir("/proc/%d/fd" % pid)),
            "rss_mb": int(status["VmRSS"].split()[0]) / 1024}


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return ") Z " not in f.read()
    except OSError:
        return False


class Bench:
    def __init__(self, server, sim, soft_files):
        self.tmp = tempfile.TemporaryDirectory()
        root = self.tmp.name
        os.makedirs(os.path.join(root, "services"))
        with open(os.path.join(root, "services", "org.tqv318.Buslink.service"), "w") as f:
            f.write("[D-BUS Service]\nName=%s\nExec=%s\n" % (SERVICE, server))
        with open(os.path.join(root, "bus.conf"), "w") as f:
            f.write("""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=%s</listen><auth>EXTERNAL</auth>
<servicedir>%s/services</servicedir>
<limit name="max_incoming_bytes">1000000000</limit>
<limit name="max_outgoing_bytes">1000000000</limit>
<limit name="max_message_size">1000000000</limit>
<limit name="max_replies_per_connection">50000</limit>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>""" % (root, root))
        self.env = dict(os.environ, BUSLINK_PORTS_DIR=os.path.join(root, "ports"), HOME=root)
        self.sim = subprocess.Popen([sim, "--port", "3", "--no-stdin"], env=self.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.sim.stdout.readline()
        daemon = ["dbus-daemon", "--config-file=" + os.path.join(root, "bus.conf"), "--nofork",
                  "--nopidfile", "--print-address=1"]
        if soft_files:
            daemon = ["prlimit", "--nofile=%d:" % soft_files, "--"] + daemon
        self.daemon = subprocess.Popen(daemon, env=self.env, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.connections = []
        self.pid = None

    def close(self):
        for c in self.connections:
            c.close()
        for p in (self.daemon, self.sim):
            p.terminate()
            p.wait(10)
        self.tmp.cleanup()

    def connect(self):
        c = dbus.bus.BusConnection(self.address)
        self.connections.append(c)
        return c

    def factory(self, c):
        return dbus.Interface(c.get_object(SERVICE, "/org/tqv318/Buslink"), SERVICE)

    def server_pid(self):
        c = self.connect()
        self.factory(c).Objects()
        pid = c.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetConnectionUnixProcessID", "s", (SERVICE,))
        c.close()
        self.connections.remove(c)
        return int(pid)

    def props(self, c, path):
        return dbus.Interface(c.get_object(SERVICE, path), dbus.PROPERTIES_IFACE)

    def port_opens(self, c):
        path = self.factory(c).Create()
        p = self.props(c, path)
        p.Set(IFACE, "CommPort", 3)
        p.Set(IFACE, "PortOpen", True)
        opened = bool(p.Get(IFACE, "PortOpen"))
        dbus.Interface(c.get_object(SERVICE, path), IFACE).Release()
        return opened


def many_objects(b, count):
    made = refused = 0
    failed = ""
    for i in range(count):
        if i % 64 == 0:
            c = b.connect()
        try:
            b.factory(c).Create(timeout=30)
            made += 1
        except dbus.DBusException as e:
            if e.get_dbus_name() == "org.freedesktop.DBus.Error.LimitsExceeded":
                refused += 1
            else:
                failed = e.get_dbus_name()
                break
    figures = proc(b.pid) if alive(b.pid) else {}
    print("objects asked %d: made %d, refused %d%s; server %s" %
          (count, made, refused, ", then " + failed if failed else "",
           "threads %(threads)d, descriptors %(fds)d, memory %(rss_mb).1f MB" % figures
           if figures else "DEAD"))
    for c in b.connections:
        c.close()
    b.connections = []


def setpriority_calls(b, alive_objects):
    if not shutil.which("strace"):
        print("setpriority calls: not counted, strace is not installed")
        return
    c = b.connect()
    for i in range(alive_objects):
        if i and i % 64 == 0:
            c = b.connect()
        b.factory(c).Create()
    out = tempfile.NamedTemporaryFile(mode="r")
    strace = subprocess.Popen(["strace", "-f", "-qq", "-c", "-e", "trace=setpriority", "-o",
                               out.name, "-p", str(b.pid)], stderr=subprocess.DEVNULL)
    time.sleep(1)
    last = b.connect()
    for _ in range(10):
        b.factory(last).Create()
    time.sleep(0.5)
    strace.send_signal(signal.SIGINT)
    strace.wait(10)
    calls = 0
    for line in out.read().splitlines():
        if line.strip().endswith("setpriority"):
            calls = int(line.split()[3])
    print("setpriority calls for 10 creates with %d objects alive: %d" % (alive_objects, calls))
    for c in b.connections:
        c.close()
    b.connections = []


def killed_sleeper(b):
    script = subprocess.Popen([sys.executable, "-c", SLEEPER, b.address], stdout=subprocess.PIPE,
                              text=True)
    script.stdout.readline()
    other = b.connect()
    start = time.monotonic()
    script.send_signal(signal.SIGKILL)
    script.wait()
    created = None
    b.factory(b.connect()).Create()
    created = time.monotonic() - start
    freed = None
    while time.monotonic() - start < 10:
        if b.port_opens(other):
            freed = time.monotonic() - start
            break
        time.sleep(0.02)
    print("client killed while sleeping on COM3: another client's Create %.0f ms after; port %s"
          % (created * 1000, "free after %.0f ms" % (freed * 1000) if freed else "still held after 10 s"))


def stacked_calls(b):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    filler = socket.create_connection(("127.0.0.1", port))
    c = b.connect()
    path = b.factory(c).Create()
    p = b.props(c, path)
    p.Set(IFACE, "PortType", 1)
    p.Set(IFACE, "RemoteHost", "127.0.0.1")
    p.Set(IFACE, "RemotePort", dbus.Int16(port - 65536 if port > 32767 else port))
    p.Set(IFACE, "ConnectTimeout", dbus.Int16(20000))
    start = time.monotonic()
    for _ in range(20000):
        m = dbus.lowlevel.MethodCallMessage(SERVICE, path, dbus.PROPERTIES_IFACE, "Set")
        m.append(IFACE, "PortOpen", dbus.Boolean(True, variant_level=1), signature="ssv")
        m.set_no_reply(True)
        c.send_message(m)
    c.flush()
    answered = False
    while time.monotonic() - start < 5 and alive(b.pid):
        try:
            p.Get(IFACE, "Version", timeout=1)
            answered = True
            break
        except dbus.DBusException:
            pass
    print("20,000 stacked PortOpen calls without answers: server %s" %
          ("answers" if answered and alive(b.pid) else "DEAD" if not alive(b.pid) else "silent"))
    c.close()
    b.connections.remove(c)
    filler.close()
    listener.close()


def oversized(b):
    c = b.connect()
    path = b.factory(c).Create()
    try:
        b.props(c, path).Set(IFACE, "Tag", "x" * ((64 << 20) + 16), timeout=20)
        outcome = "accepted"
    except dbus.DBusException as e:
        outcome = e.get_dbus_name().rsplit(".", 1)[-1]
    try:
        b.factory(b.connect()).Create(timeout=5)
        after = "answers"
    except dbus.DBusException as e:
        after = "silent (%s)" % e.get_dbus_name().rsplit(".", 1)[-1]
    print("one Set of a 64 MiB text: %s; then the server %s" % (outcome, after))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("server")
    ap.add_argument("sim")
    ap.add_argument("--objects", type=int, default=1500)
    ap.add_argument("--soft-files", type=int, default=0)
    args = ap.parse_args()
    runs = [("objects", lambda b: many_objects(b, args.objects)),
            ("priority", lambda b: setpriority_calls(b, 200)),
            ("sleeper", killed_sleeper), ("stacked", stacked_calls), ("oversized", oversized)]
    for name, run in runs:
        b = Bench(args.server, args.sim, args.soft_files if name == "objects" else 0)
        try:
            b.pid = b.server_pid()
            run(b)
        finally:
            b.close()


if __name__ == "__main__":
    main()
