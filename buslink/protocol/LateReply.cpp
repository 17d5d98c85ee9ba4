// The guard against late replies. A Zelbus read that timed out may still get its reply a moment
// later, just after the next block left; read then, it would answer that block, reported as
// success. So until the guard has run out, the next block waits, and what came meanwhile is
// dropped. Nothing waits unless a read timed out.

#include "ReceiveEngine.h"

#include "transport/SerialLine.h"
#include "transport/Transport.h"
#include "wait/Wait.h"

#include <cmath>

namespace buslink {

namespace {
// The display reply, the longest the instrument sends, is 50 characters with ETX and check
// character; the rest is room for a longer lamp field.
constexpr int LongestReply = 64;
// A USB adapter's latency timer and the scheduler on either side.
constexpr int SlackMs = 20;
} // namespace

int ReceiveEngine::lateReplyGuardMs() const
{
    const SerialLine line = SerialLine::parse(m_owner.lineSettings()).value_or(SerialLine());
    const double stop = line.stopBits == QLatin1String("1.5") ? 1.5 : line.stopBits.toDouble();
    const double bits = 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + stop;
    const double lineMs = LongestReply * bits * 1000.0 / double(qMax(1, line.baud));
    return int(std::ceil(lineMs)) + SlackMs;
}

void ReceiveEngine::noteTimedOutRead(bool zelbus)
{
    if (!zelbus) return; // master/slave text that came late is kept for the next read
    m_lateReplyUntil = int32_t(uint32_t(clock().now()) + uint32_t(lateReplyGuardMs()));
}

bool ReceiveEngine::waitOutLateReply()
{
    if (!m_lateReplyUntil) return true;
    const int32_t left = int32_t(uint32_t(*m_lateReplyUntil) - uint32_t(clock().now()));
    m_lateReplyUntil.reset();
    // An enquiry sent ahead still waits for its read: what comes may be its reply.
    if (m_repliesOwed > 0) return true;
    Wait guard(m_owner.lifetime(), left);
    // No events run meanwhile: a call made from one could send a block inside the guard.
    if (left > 0) guard.sleep(left);
    // A link that takes in what arrived only in its events (a socket, whose write runs them anyway).
    const Transport *link = m_owner.link();
    if (link && link->receivesInEvents() && !guard.runEvents(0)) return false;
    discardStale();
    return true;
}

} // namespace buslink
