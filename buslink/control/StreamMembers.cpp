// Raw access to the open transport. The object's own reads and writes go through these members,
// so their fault handling is that of the whole transport, whichever carries the link.

#include "clsZelbusControl_p.h"

namespace buslink {

bool clsZelbusControlPrivate::serialStreamOpen()
{
    Transport *t = link();
    return t && linkOpen(*t);
}

void clsZelbusControlPrivate::readFault()
{
    lastError = er_PORT_FAULT;
    portFaulted = true;
}

QByteArray clsZelbusControlPrivate::serialStreamInput(bool *failed)
{
    Transport *t = link();
    if (!t) return QByteArray();
    // Input goes into the ring as soon as it arrives, so what no read has taken is there, older
    // than anything the device still holds.
    if (!engine.ring().empty() && t->isOpen().value_or(false)) return engine.ring().take(1);
    char c = 0;
    const qsizetype n = t->take(&c, 1);
    if (n < 0) {
        readFault();
        if (failed) *failed = true;
        return QByteArray();
    }
    return QByteArray(&c, n);
}

void clsZelbusControlPrivate::writeFault()
{
    // No quiet wait: output that does not drain would hold a close for the driver's 30 s.
    if (Transport *t = link()) t->abort();
    lastError = er_PORT_FAULT;
    portFaulted = true;
    engine.ring().discard();
}

void clsZelbusControlPrivate::connectionLost(bool *failed)
{
    qCInfo(lcBusTransport) << "the connection to" << links.peer().host << "has gone";
    lastError = er_PORT_FAULT;
    portFaulted = true;
    if (failed) *failed = true;
}

void clsZelbusControlPrivate::serialStreamOutput(const QByteArray &text, bool *failed)
{
    const bool answered = engine.unsettle();
    Transport *t = link();
    if (!t) return;
    switch (t->write(text, timeout, answered)) {
    case Transport::WriteResult::Written:
        break;
    case Transport::WriteResult::TimedOut:
        lastError = er_TIMEOUT;
        break;
    case Transport::WriteResult::Failed:
        if (failed) *failed = true;
        // A port that closed itself under the write lost its device, as when its own notice
        // comes first: no port fault, whose recovery would open whatever device is there next
        // and wait on it for the answer to a block it never got.
        if (t->isOpen() == std::optional<bool>(false)) {
            lastError = er_PORT_NOT_OPEN;
            break;
        }
        writeFault();
        break;
    case Transport::WriteResult::Lost:
        connectionLost(failed);
        break;
    case Transport::WriteResult::Gone:
        break; // the object was destroyed while the write waited
    }
}

void clsZelbusControlPrivate::transportWrite(const QByteArray &text)
{
    try {
        serialStreamOutput(text);
    } catch (...) {
        qCWarning(lcBusTransport) << "transport write failed; recovering the port";
        portRecovery();
    }
}

bool clsZelbusControl::SerialStreamOpen()
{
    return d->serialStreamOpen();
}

QVariant clsZelbusControl::SerialStreamInput()
{
    bool failed = false;
    const QByteArray got = d->serialStreamInput(&failed);
    return failed ? QVariant() : QVariant(got);
}

void clsZelbusControl::setSerialStreamOutput(const QByteArray &value)
{
    d->serialStreamOutput(value);
}

} // namespace buslink
