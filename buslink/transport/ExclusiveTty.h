#pragma once

// Opening a serial device for this process alone, so that nothing of the claim outlives it.
// flock(LOCK_EX) on the descriptor is the claim: it ends with the descriptor, however the process
// ends. TIOCEXCL (every other open fails) is a flag on the tty instead, kept for as long as
// anyone has the tty open: it is set only on serial lines, whose tty goes with their last close,
// never on pseudo-terminals, whose tty lives as long as the peer holds the master.

#include "TtyKind.h"

#include <QByteArray>

namespace buslink::linux_tty {

struct ExclusiveTty
{
    int fd = -1;
    bool flagged = false; // TIOCEXCL is ours to clear
    DeviceKind kind = DeviceKind::NotATty;
};

// Checks the device without opening it, then opens it for reading and writing, non-blocking,
// never as a controlling terminal. fd -1 with errno on failure: ENOTTY for a device that is no
// port (kind says what it is), EBUSY when another program holds it (by flock, a lock file is
// the caller's to check, or TIOCEXCL, which root would otherwise pass) or has it as the
// terminal of its session.
ExclusiveTty openExclusive(const QByteArray &path);
// Gives up what openExclusive took, and closes.
void closeExclusive(ExclusiveTty &tty);

} // namespace buslink::linux_tty
