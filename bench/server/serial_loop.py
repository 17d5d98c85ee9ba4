#!/usr/bin/python3
"""The same enquiry round trips without the server: pyserial on the device itself, reading the
reply in chunks as they arrive, COUNT times.

Usage: serial_loop.py DEVICE BAUD COUNT [ENQUIRY]
Prints: transactions/s and the process's CPU in us per transaction.
"""
import sys
import time

import serial

device, baud, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
text = (sys.argv[4] if len(sys.argv) > 4 else "01M101").encode("latin-1")
cc = 0
for b in text + b"\x05":
    cc ^= b
block = b"\x04" + text + b"\x05" + bytes([cc])
line = serial.Serial(device, baud, timeout=1)


def once():
    line.reset_input_buffer()
    line.write(block)
    reply = b""
    while True:
        chunk = line.read(line.in_waiting or 1)
        if not chunk:
            return None
        reply += chunk
        end = reply.find(b"\x03")
        if end >= 0 and len(reply) > end + 1:
            return reply[:end]


for _ in range(20):  # warm up
    once()
wall, cpu = time.monotonic(), time.process_time()
for _ in range(count):
    if once() is None:
        sys.exit("no reply")
wall, cpu = time.monotonic() - wall, time.process_time() - cpu
print("%.1f %.1f" % (count / wall, cpu / count * 1e6))
