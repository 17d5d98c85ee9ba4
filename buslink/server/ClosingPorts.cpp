/*
 * Counts, per port number, the objects still closing it, and makes a waiter sleep until no holder
 * is left; each hold needs one release of the same port.
 */
#include "ClosingPorts.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

namespace buslinkd {

void ClosingPorts::hold(int port)
{
    QMutexLocker lock(&m_mutex);
    ++m_holders[port];
}

void ClosingPorts::release(int port)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_holders.find(port);
    if (it == m_holders.end()) return;
    // With two holders, the first release leaves a count of 1 and a woken waiter sleeps again.
    if (--*it == 0) m_holders.erase(it);
    m_freed.wakeAll();
}

bool ClosingPorts::waitFree(int port, int ms)
{
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(&m_mutex);
    while (m_holders.contains(port))
        if (!m_freed.wait(&m_mutex, deadline)) return !m_holders.contains(port);
    return true;
}

} // namespace buslinkd
