#pragma once

// Waits that let the thread's events run: serial receive events, timers, socket reads and client
// calls. A wait blocks in the event dispatcher until the next event or its deadline instead of
// spinning, so a read that never gets its reply costs next to no CPU.

#include <QObject>
#include <QTimer>

namespace buslink {

class EventPump
{
public:
    explicit EventPump(QObject *owner);

    // Runs every pending event once, without blocking.
    static void processPending();

    // Runs pending events; when none is pending, blocks until one arrives or maxBlockMs pass
    // (maxBlockMs < 0: no limit). maxBlockMs 0 does not block.
    void wait(int maxBlockMs);

private:
    QTimer m_wake;
};

} // namespace buslink
