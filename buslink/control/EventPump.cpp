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
    if (maxBlockMs > 0)
        wake->start(maxBlockMs);
    else
        wake->stop();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace buslink::EventPump
