// Receive: the read's arguments, the protocol's frame, and the response it leaves.

#include "clsZelbusControl_p.h"
#include "protocol/ReadArguments.h"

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
    if (portFaulted && !bringPortBack()) return {};
    if (receiveBusy) {
        *refused = true;
        return {};
    }
    abortPending = false;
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
            if (abortPending) lastError = er_ABORTED_READING;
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
    const QPointer<clsZelbusControl> self(q);
    const QByteArray frame = readFrame(0, true);
    if (!self) return {};
    rawResponse = frame;
    lastReceived = rawResponse;
    if (lastError != er_NONE) {
        clearZelbusResponse();
        return {};
    }
    return parseResponse();
}

QByteArray clsZelbusControlPrivate::readFrame(int count, bool reply)
{
    ReceiveEngine::Request request;
    request.count = count;
    request.termination = termination();
    request.zelbus = protocol == pc_Zelbus;
    request.timeoutMs = timeout;
    request.reply = reply;
    if (protocol == pc_MasterSlave) {
        request.echo = echoRemoval;
        request.sent = lastPlainSent;
    }
    return engine.read(request).frame;
}

} // namespace buslink
