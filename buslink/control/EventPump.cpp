#include "EventPump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace buslink {

EventPump::EventPump(QObject *owner)
{
    m_wake.setParent(owner);
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
}

void EventPump::processPending()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void EventPump::wait(int maxBlockMs)
{
    if (maxBlockMs == 0) {
        processPending();
        return;
    }
    if (maxBlockMs > 0) m_wake.start(maxBlockMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    m_wake.stop();
}

} // namespace buslink
