// Reading: the wait for a frame, the Zelbus check, the master/slave echo removal and Receive.

#include "FrameReader.h"
#include "ReadArguments.h"
#include "control/clsZelbusControl_p.h"
#include "transport/Transport.h"
#include "wait/Wait.h"

#include <algorithm>

namespace buslink {

QByteArray clsZelbusControl::Receive(const std::optional<QVariant> &WithEcho,
                                     const std::optional<QVariant> &RcvTerm,
                                     const std::optional<QVariant> &Tout)
{
    const QPointer<clsZelbusControl> self(this);
    bool refused = false;
    const QByteArray r = d->readResponse(WithEcho, RcvTerm, Tout, &refused);
    if (self && !refused) d->receiveInProgress = false;
    return r;
}

QByteArray clsZelbusControlPrivate::readResponse(const std::optional<QVariant> &withEcho,
                                                 const std::optional<QVariant> &rcvTerm,
                                                 const std::optional<QVariant> &tout, bool *refused)
{
    if (portFault && !bringPortBack()) return {};
    if (receiveBusy) {
        *refused = true;
        return {};
    }
    abortRequested = false;
    receiveInProgress = true;
    receiveBusy = true;
    lastError = er_IN_PROGRESS;

    const QPointer<clsZelbusControl> self(q);
    const QByteArray keptTerm = rxTermination;
    const int32_t keptTimeout = timeout;
    const ecTypes keptEcho = echoRemoval;

    QByteArray result;
    if (!serialStreamOpen()) {
        lastError = er_PORT_NOT_OPEN;
    } else {
        const std::optional<int32_t> t = tout ? args::toTimeout(*tout) : timeout;
        const std::optional<int16_t> e =
            withEcho ? args::toEchoMode(*withEcho) : std::optional<int16_t>(echoRemoval);
        if (!t || !args::validTimeout(*t) || !e) {
            qCInfo(lcBusProtocol) << "read refused: bad time-out or echo mode";
            lastError = er_PORT_SETTINGS_INVALID;
        } else {
            if (rcvTerm) rxTermination = args::toBytes(*rcvTerm);
            timeout = *t;
            echoRemoval = static_cast<ecTypes>(*e);
            if (protocol == pc_Zelbus) {
                result = readZelbusFrame();
            } else if (protocol == pc_MasterSlave) {
                const QByteArray text = readFrame(0);
                if (self) result = q->StripMaskCharacters(text).toByteArray();
            }
            if (!self) return {};
            if (abortRequested) lastError = er_ABORTED_READING;
        }
    }

    rxTermination = keptTerm;
    timeout = keptTimeout;
    echoRemoval = keptEcho;
    receiveBusy = false;
    return result;
}

QByteArray clsZelbusControlPrivate::readZelbusFrame()
{
    if (engine.repliesOwed > 0) --engine.repliesOwed;
    const QPointer<clsZelbusControl> self(q);
    const QByteArray frame = readFrame(0);
    if (!self) return {};
    rawResponse = frame;
    lastReceived = rawResponse;
    if (lastError != er_NONE) {
        clearZelbusResponse();
        return {};
    }
    return parseResponse();
}

QByteArray clsZelbusControlPrivate::readFrame(int count)
{
    const QPointer<clsZelbusControl> self(q);
    lastError = er_IN_PROGRESS;
    const QByteArray t = waitForFrame(count);
    if (!self || lastError != er_NONE) return t;
    if (!serialStreamOpen()) {
        lastError = er_PORT_NOT_OPEN;
        return t;
    }
    const bool echo = protocol == pc_MasterSlave &&
                      (echoRemoval == ec_STRIP ||
                       (echoRemoval == ec_AUTO_STRIP && engine.lastGoodFrame == lastPlainSent));
    if (echo) {
        lastError = er_IN_PROGRESS;
        return waitForFrame(count);
    }
    return t;
}

QByteArray clsZelbusControlPrivate::waitForFrame(int count)
{
    const QPointer<clsZelbusControl> self(q);
    if (!args::validTimeout(timeout)) {
        lastError = er_PORT_SETTINGS_INVALID;
        return {};
    }
    const int32_t limit = timeout;
    engine.answersSettled = false; // until this read has found its end
    FrameReader reader(count, count > 0 ? QByteArray() : termination(), protocol == pc_Zelbus);
    FrameReader::Outcome out;
    bool timedOut = false;
    // A transport that fails while the wait runs (a dropped connection) or closes (a serial port
    // whose device went away) will bring nothing more: the wait ends, even one without a time
    // limit.
    const bool faultBefore = portFault;
    bool faulted = false;
    bool closed = false;

    // Each pass first runs what is pending (a call queued before the read, characters received),
    // then takes what the transport holds and looks at the ring. Only later passes block: calls
    // that run while the wait blocks find what the first look left (er_NONE), not the state of a
    // read that is still starting.
    Wait wait(q, limit == 0 ? std::nullopt : std::optional<int64_t>(limit), &engine.wake);
    bool lost = false;
    wait.until([&](const Wait &w) {
        timedOut = w.expired();
        lastError = er_NONE;
        // Whatever the transport holds that no notification has brought in yet.
        if (!takeInput(true)) return lost = true;
        out = reader.pass(engine.ring, w.elapsed(), timedOut);
        closed = !serialStreamOpen();
        faulted = portFault && !faultBefore;
        return out.complete || terminating || abortRequested || faulted || closed;
    });
    if (lost || !self) return {};

    if (out.complete) {
        engine.frameTime = out.frameTime;
        lastTransactionTime = out.frameTime;
        lastError = out.error;
        // A check character that did not come in time may still come, as a late reply may;
        // any other frame took in what there was, a late reply asked for again included.
        if (out.error == er_TIMEOUT)
            noteTimedOutRead();
        else
            engine.lateReplyUntil.reset();
    } else if (terminating) {
        lastError = er_ABORTED_READING;
    } else if (faulted) {
        lastError = er_PORT_FAULT;
    } else if (closed) {
        lastError = er_PORT_NOT_OPEN;
    } else if (timedOut) {
        lastTransactionTime = limit;
        lastError = er_TIMEOUT;
        noteTimedOutRead();
    } else {
        lastError = er_ABORTED_READING;
        lastTransactionTime = engine.frameTime;
    }
    if (lastError != er_NONE) return {};
    // The answer is in and nothing else is: no late reply can still come from the device.
    if (engine.repliesOwed == 0 && engine.ring.empty()) {
        Transport *t = transport();
        engine.answersSettled = t && !t->mayHoldInput();
    }
    engine.lastGoodFrame = out.frame;
    return out.frame;
}

} // namespace buslink
