#pragma once

// The clock every wait of the library and of the programs built on it reads and runs events on.
// The system clock serves unless a test puts in its own, which can let a time-out run out without
// sitting through it.

#include <buslink/buslink_global.h>
#include <cstdint>

class QTimer;

namespace buslink {

class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic count that wraps at 32 bits: only differences mean anything.
    virtual int32_t now() = 0;
    // Runs pending events; when none is pending, blocks until one arrives or maxBlockMs pass
    // (maxBlockMs < 0: no limit, 0: does not block). wake: a single-shot timer the caller lends.
    virtual void runEvents(int maxBlockMs, QTimer *wake) = 0;
    // A pause in which no events run.
    virtual void sleep(int32_t ms) = 0;
};

// The clock in force: the system's, or what setClock put in. Exported for the waits of programs
// built on the library, which must read the same clock as the library's own.
BUSLINK_EXPORT Clock &clock();
// Puts in a clock of the caller's for every object of the process (a test's; the D-Bus server's,
// which wraps the system clock to hear of pauses); nullptr puts the system clock back.
BUSLINK_EXPORT void setClock(Clock *clock);

// Plain difference of two readings of the wrapping clock.
inline int32_t since(int32_t start, int32_t now)
{
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(start));
}

} // namespace buslink
