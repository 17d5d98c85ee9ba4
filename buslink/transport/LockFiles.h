#pragma once

// Lock files in the UUCP style that other programs keep for a serial device (/run/lock/LCK..ttyUSB0
// with the owner's process number). This program makes none: its exclusive access ends with its
// descriptor. It only respects those of owners that still run, so a stale file blocks nobody.

#include <QString>

namespace buslink::lockfiles {

// The process that holds a lock file for device and still runs; 0 when there is none.
qint64 liveOwner(const QString &device);

} // namespace buslink::lockfiles
