// Reading: the wait for a frame, the Zelbus check, the master/slave echo removal, and the taking
// of what the link received into the ring.

#include "ReceiveEngine.h"

#include "FrameReader.h"
#include "ReadArguments.h"
#include "transport/Transport.h"
#include "wait/Wait.h"

#include <QLoggingCategory>
#include <QPointer>

Q_DECLARE_LOGGING_CATEGORY(lcBusTransport)

namespace buslink {

ReceiveEngine::ReceiveEngine(Owner &owner) : m_owner(owner)
{
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
}

ReceiveEngine::Outcome ReceiveEngine::read(const Request &request)
{
    const QPointer<QObject> self(m_owner.lifetime());
    if (request.reply && m_repliesOwed > 0) --m_repliesOwed;
    m_owner.setError(er_IN_PROGRESS);
    Outcome got = frameOnce(request);
    if (got.gone || got.error != er_NONE) return got;
    if (!m_owner.linkOpen()) {
        got.error = er_PORT_NOT_OPEN;
        m_owner.setError(got.error);
        return got;
    }
    const bool echo = request.echo == ec_STRIP ||
                      (request.echo == ec_AUTO_STRIP && m_lastGoodFrame == request.sent);
    if (!echo) return got;
    m_owner.setError(er_IN_PROGRESS);
    return frameOnce(request);
}

ReceiveEngine::Outcome ReceiveEngine::frameOnce(const Request &request)
{
    Outcome got;
    const auto fail = [&](erTypes code) {
        got.error = code;
        m_owner.setError(code);
    };
    QObject *const owner = m_owner.lifetime();
    const QPointer<QObject> self(owner);
    if (!args::validTimeout(request.timeoutMs)) {
        fail(er_PORT_SETTINGS_INVALID);
        return got;
    }
    const int32_t limit = request.timeoutMs;
    m_answersSettled = false; // until this read has found its end
    FrameReader reader(request.count, request.count > 0 ? QByteArray() : request.termination,
                       request.zelbus);
    FrameReader::Outcome out;
    bool timedOut = false;
    // A link that fails while the wait runs (a dropped connection) or closes (a serial port whose
    // device went away) will bring nothing more: the wait ends, even one without a time limit.
    const bool faultBefore = m_owner.portFault();
    bool faulted = false;
    bool closed = false;

    // Each pass first runs what is pending (a call queued before the read, characters received),
    // then takes what the link holds and looks at the ring. Only later passes block: calls that
    // run while the wait blocks find what the first look left (er_NONE), not the state of a read
    // that is still starting.
    Wait wait(owner, limit == 0 ? std::nullopt : std::optional<int64_t>(limit), &m_wake);
    bool lost = false;
    wait.until([&](const Wait &w) {
        timedOut = w.expired();
        m_owner.setError(er_NONE);
        // Whatever the link holds that no notification has brought in yet.
        if (!takeInput(true)) return lost = true;
        out = reader.pass(m_ring, w.elapsed(), timedOut);
        closed = !m_owner.linkOpen();
        faulted = m_owner.portFault() && !faultBefore;
        return out.complete || m_owner.terminating() || m_owner.abortRequested() || faulted ||
               closed;
    });
    if (lost || !self) {
        got.gone = true;
        return got;
    }

    if (out.complete) {
        m_frameTime = out.frameTime;
        m_owner.setTransactionTime(out.frameTime);
        fail(out.error);
        // A check character that did not come in time may still come, as a late reply may; any
        // other frame took in what there was, a late reply asked for again included.
        if (out.error == er_TIMEOUT)
            noteTimedOutRead(request.zelbus);
        else
            m_lateReplyUntil.reset();
    } else if (m_owner.terminating()) {
        fail(er_ABORTED_READING);
    } else if (faulted) {
        fail(er_PORT_FAULT);
    } else if (closed) {
        fail(er_PORT_NOT_OPEN);
    } else if (timedOut) {
        m_owner.setTransactionTime(limit);
        fail(er_TIMEOUT);
        noteTimedOutRead(request.zelbus);
    } else {
        fail(er_ABORTED_READING);
        m_owner.setTransactionTime(m_frameTime);
    }
    if (got.error != er_NONE) return got;
    // The answer is in and nothing else is: no late reply can still come from the device.
    if (m_repliesOwed == 0 && m_ring.empty()) {
        Transport *t = m_owner.link();
        m_answersSettled = t && !t->mayHoldInput();
    }
    m_lastGoodFrame = out.frame;
    got.frame = out.frame;
    return got;
}

// What arrived goes into the ring as soon as the link says so, as much as it holds. A link that
// failed is a port fault where a read finds it (reading): a notification alone only ends what is
// waiting. A failure that escapes the link (it absorbs all that the port reports) means the port
// is in an unknown state, and port recovery takes over.
bool ReceiveEngine::takeInput(bool reading)
{
    Transport *t = m_owner.link();
    if (!t || !t->isOpen().value_or(false)) return true;
    const QPointer<QObject> self(m_owner.lifetime());
    char buf[RxRing::Capacity];
    qsizetype n = 0;
    uint64_t taken = 0;
    do {
        try {
            n = t->take(buf, qsizetype(sizeof buf));
        } catch (...) {
            qCWarning(lcBusTransport) << "transport read failed; recovering the port";
            m_owner.recoverPort();
            return bool(self);
        }
        if (n < 0) {
            if (reading) m_owner.readFault();
            return true;
        }
        m_ring.append(buf, int(n));
        taken += uint64_t(n);
    } while (n == qsizetype(sizeof buf));
    if (taken > 0) m_owner.linkWorks();
    return true;
}

void ReceiveEngine::discard()
{
    m_owner.dropHeldInput();
    m_ring.discard();
    forgetReplies();
}

bool ReceiveEngine::inputMayBeStale()
{
    // Asking the device to drop its input costs a system call on every enquiry; after an
    // exchange that was read to its end there is nothing it could drop but what has not come.
    if (!m_answersSettled || !m_ring.empty()) return true;
    Transport *t = m_owner.link();
    return !t || t->mayHoldInput();
}

void ReceiveEngine::discardStale()
{
    // What the link holds that no notification has brought in yet goes too. A failure here shows
    // at the next read.
    if (Transport *t = m_owner.link(); t && t->isOpen().value_or(false)) {
        char sink[RxRing::Capacity];
        try {
            while (t->take(sink, qsizetype(sizeof sink)) == qsizetype(sizeof sink)) {
            }
        } catch (...) {
        }
    }
    discard();
}

} // namespace buslink
