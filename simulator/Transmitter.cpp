#include "Transmitter.h"

#include "Link.h"
#include "Log.h"

#include <algorithm>

namespace tqvsim {

Transmitter::Transmitter(Link &link, OnTheWire onTheWire, QObject *parent)
    : QObject(parent), m_link(link), m_onTheWire(std::move(onTheWire))
{
    m_clock.start();
    connect(&m_timer, &PreciseTimer::timeout, this, &Transmitter::pump);
}

void Transmitter::send(const QByteArray &bytes, int delayMs, const LineSettings &sentAs)
{
    if (bytes.isEmpty()) return;
    qint64 due = m_clock.nsecsElapsed() + qint64(delayMs) * 1000000;
    if (!m_queue.empty()) due = std::max(due, m_queue.back().dueNs);
    m_queue.push_back(Chunk{bytes, due, sentAs});
    pump();
}

void Transmitter::clear()
{
    if (!m_queue.empty()) qCInfo(lcWire, "%zu pending transmission(s) dropped", m_queue.size());
    m_queue.clear();
    ++m_clears;
    m_timer.stop();
}

void Transmitter::pump()
{
    // The link's write can tell of a client that closed or opened meanwhile, and the simulator
    // then clears or adds to the queue: a pump inside a pump leaves the work to the outer one,
    // which starts again from the front after a clear (its chunk is gone).
    if (m_pumping) return;
    m_pumping = true;
    quint64 clears = m_clears;
    const auto cleared = [&] {
        const bool was = m_clears != clears;
        clears = m_clears;
        return was;
    };
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_pumping};
    while (!m_queue.empty()) {
        const qint64 now = m_clock.nsecsElapsed();
        Chunk &c = m_queue.front();
        if (c.dueNs > now) {
            m_timer.startNs(c.dueNs - now);
            return;
        }
        if (!c.started) {
            // The line is judged when the first character leaves, as a UART would.
            const QByteArray wire = m_onTheWire(c.bytes, c.sentAs);
            if (cleared()) continue;
            qCDebug(lcWire).noquote() << "tx" << log::hex(wire) << "|" << log::readable(wire);
            c.bytes = wire;
            c.started = true;
            m_nextCharNs = std::max(m_nextCharNs, now);
        }
        if (!m_wireTime) {
            const QByteArray bytes = c.bytes;
            m_queue.pop_front();
            m_link.write(bytes);
            if (cleared()) continue;
            continue;
        }
        const qint64 charNs = c.sentAs.characterTimeNs();
        qsizetype n = 0;
        // A character has arrived once its stop bit is through.
        while (n < c.bytes.size() && m_nextCharNs + charNs <= now) {
            ++n;
            m_nextCharNs += charNs;
        }
        if (n > 0) {
            const QByteArray bytes = c.bytes.left(n);
            c.bytes.remove(0, n);
            m_link.write(bytes);
            if (cleared()) continue;
        }
        if (c.bytes.isEmpty()) {
            // Whatever follows starts after this character's stop bit at the earliest.
            m_queue.pop_front();
            if (!m_queue.empty())
                m_queue.front().dueNs = std::max(m_queue.front().dueNs, m_nextCharNs);
            continue;
        }
        // A run of characters reaches the client in packets, as from a UART's FIFO or a USB
        // adapter, not one wake-up per character; the first one of a run is on time.
        constexpr qint64 PacketNs = 1000000;
        const qint64 due = m_nextCharNs + charNs - now;
        m_timer.startNs(n > 0 ? std::max(due, PacketNs) : due);
        return;
    }
}

} // namespace tqvsim
