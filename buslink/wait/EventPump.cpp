#include "EventPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <optional>

namespace buslink::EventPump {

void processPending()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void wait(int maxBlockMs, QTimer *wake)
{
    if (maxBlockMs == 0) {
        processPending();
        return;
    }
    // The timer only has to wake the dispatcher; its own event is all it delivers.
    std::optional<QTimer> own;
    if (!wake) {
        wake = &own.emplace();
        wake->setSingleShot(true);
        wake->setTimerType(Qt::PreciseTimer);
    }
    if (maxBlockMs > 0) {
        // A timer that already wakes the thread no later than asked is left to run: a caller
        // woken early looks again and asks for what is left. Setting it again costs more than
        // the rest of a short wait.
        const int remaining = wake->isActive() ? wake->remainingTime() : -1;
        if (remaining < 0 || remaining > maxBlockMs) wake->start(maxBlockMs);
    } else {
        wake->stop();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace buslink::EventPump
