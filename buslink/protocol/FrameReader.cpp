#include "FrameReader.h"

#include "ZelbusFrame.h"

namespace buslink {

int FrameReader::frameEnd(const RxRing &ring) const
{
    const int k = int(m_term.size());
    if (k == 0) return ring.empty() ? 0 : RxRing::advance(ring.readIndex()); // one character
    // Only where the termination's first character stands can it begin.
    for (int s = ring.find(m_term.front(), ring.readIndex()); s != 0;
         s = ring.find(m_term.front(), RxRing::advance(s))) {
        if (k > ring.unreadFrom(s)) return 0; // the rest cannot hold the termination
        bool match = true;
        for (int j = 1; j < k && match; ++j)
            match = ring.at(RxRing::advance(s, j)) == m_term.at(j);
        if (match) return RxRing::advance(s, k);
    }
    return 0;
}

FrameReader::Outcome FrameReader::pass(RxRing &ring, int32_t elapsed, bool timedOut)
{
    Outcome out;
    if (m_count > 0) {
        if (ring.unread() >= m_count) {
            out.complete = true;
            out.frame = ring.take(m_count);
            out.frameTime = elapsed;
        }
        return out;
    }
    if (timedOut && !m_awaitingCheck) return out;

    const int end = frameEnd(ring);
    if (end == 0) return out;
    if (!m_zelbus) {
        out.complete = true;
        out.frame = ring.takeTo(end);
        out.frameTime = elapsed;
        return out;
    }

    // A Zelbus frame ends with the check character after its ETX.
    if (!m_awaitingCheck) {
        m_awaitingCheck = true;
        m_etxTime = elapsed;
    }
    out.frameTime = m_etxTime;
    if (end == ring.writeIndex()) {
        if (!timedOut) return out;
        out.complete = true;
        out.error = er_TIMEOUT;
        ring.discard();
        return out;
    }
    const int checkPos = end;
    QByteArray frame = ring.takeTo(RxRing::advance(checkPos));
    out.complete = true;
    if (zelbus::checkCharacter(frame) != frame.back()) out.error = er_ZELBUS_BAD_CC;
    if (timedOut) out.error = er_TIMEOUT;
    if (out.error == er_NONE) out.frame = std::move(frame);
    return out;
}

} // namespace buslink
