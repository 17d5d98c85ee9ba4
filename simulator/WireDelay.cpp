/*
 * Holds received bytes back until their characters would have crossed the line, then hands them on
 * in order. push works out when each chunk is due, and pump delivers what is due and rearms the
 * timer for the front chunk.
 */
#include "WireDelay.h"

#include <QPointer>
#include <algorithm>

namespace tqvsim {

WireDelay::WireDelay(Deliver deliver, QObject *parent)
    : QObject(parent), m_deliver(std::move(deliver))
{
    m_clock.start();
    connect(&m_timer, &PreciseTimer::timeout, this, &WireDelay::pump);
}

void WireDelay::push(const QByteArray &bytes, const std::optional<LineSettings> &sentAs)
{
    if (bytes.isEmpty()) return;
    if (!m_enabled || !sentAs) {
        m_deliver(bytes, sentAs);
        return;
    }
    const qint64 now = m_clock.nsecsElapsed();
    // At 1 ms a character, 5 bytes pushed at 0 ms are due at 5 ms, and 3 more pushed at 2 ms are
    // due at 8 ms.
    m_lineFreeNs = std::max(m_lineFreeNs, now) + bytes.size() * sentAs->characterTimeNs();
    m_queue.push_back(Chunk{bytes, sentAs, m_lineFreeNs});
    if (m_queue.size() == 1) m_timer.startNs(m_lineFreeNs - now);
}

void WireDelay::clear()
{
    m_queue.clear();
    m_timer.stop();
    m_lineFreeNs = 0;
}

void WireDelay::pump()
{
    const QPointer<WireDelay> self(this);
    while (!m_queue.empty()) {
        const qint64 now = m_clock.nsecsElapsed();
        if (m_queue.front().dueNs > now) {
            m_timer.startNs(m_queue.front().dueNs - now);
            return;
        }
        const Chunk c = std::move(m_queue.front());
        // Popped before delivery because m_deliver may lead to clear, as a mode change in the
        // simulator does.
        m_queue.pop_front();
        m_deliver(c.bytes, c.sentAs);
        if (!self) return;
    }
}

} // namespace tqvsim
