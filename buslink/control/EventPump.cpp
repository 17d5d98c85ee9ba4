#include "EventPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace buslink::EventPump {

void processPending()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void wait(int maxBlockMs)
{
    if (maxBlockMs == 0) {
        processPending();
        return;
    }
    // The timer only has to wake the dispatcher; its own event is all it delivers.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    if (maxBlockMs > 0) wake.start(maxBlockMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace buslink::EventPump
