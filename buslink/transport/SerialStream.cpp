// Raw access to the open transport. The object's own reads and writes go through these members,
// so their fault handling is that of the whole transport.

#include "TtyDevice.h"
#include "control/clsZelbusControl_p.h"
#include "transport/SocketControl.h"

namespace buslink {

bool clsZelbusControlPrivate::serialStreamOpen()
{
    if (portType == socket) return socketConnected;
    if (portType != UART) return false;
    const std::optional<bool> open = comms ? comms->portOpen() : std::nullopt;
    if (!open) {
        lastError = er_PORT_FAULT;
        portFault = true;
        return false;
    }
    return *open;
}

QByteArray clsZelbusControlPrivate::serialStreamInput(bool *failed)
{
    std::optional<QByteArray> got;
    if (portType == UART)
        got = comms ? comms->input() : std::nullopt;
    else if (portType == socket)
        got = Winsock1->getData(1, &socketRxBuffer) ? std::optional(socketRxBuffer) : std::nullopt;
    else
        return QByteArray();
    if (!got) {
        lastError = er_PORT_FAULT;
        portFault = true;
        if (failed) *failed = true;
        return QByteArray();
    }
    return *got;
}

void clsZelbusControlPrivate::serialPortFault()
{
    if (comms) {
        // No quiet wait: output that does not drain would hold a close for the driver's 30 s.
        linux_tty::flushAll(comms->commID());
        detachSerialPort();
    }
    lastError = er_PORT_FAULT;
    portFault = true;
    link.rxRing.discard();
}

void clsZelbusControlPrivate::socketPortFault(bool *failed)
{
    qCInfo(lcBusTransport) << "the connection to" << remoteHost << "has gone";
    lastError = er_PORT_FAULT;
    portFault = true;
    if (failed) *failed = true;
}

void clsZelbusControlPrivate::serialStreamOutput(const QByteArray &text, bool *failed)
{
    if (portType == UART) {
        const std::optional<int> unsent = comms ? comms->outBufferCount() : std::nullopt;
        if (!unsent || *unsent > 0 || !comms->output(text)) {
            qCInfo(lcBusTransport)
                << "write fault on COM" << commPort << (unsent ? *unsent : -1) << "unsent";
            serialPortFault();
            if (failed) *failed = true;
        }
    } else if (portType == socket) {
        using namespace socketwait;
        const QPointer<clsZelbusControl> self(q);
        link.sendComplete = false;
        // A connection the peer has closed takes nothing: waiting for its send-complete would
        // only end by time. It is a port fault, so the next call connects again.
        const auto lost = [this] { return socketConnected && Winsock1->connectionLost(); };
        if (!Winsock1->sendData(text) && lost()) {
            socketPortFault(failed);
            return;
        }
        waitStart = now();
        bool late = false;
        do {
            waitNow = now();
            const int32_t elapsed = since(waitStart, waitNow);
            late = elapsed > timeout;
            // Sleeps in the dispatcher until the send-complete (or any other event) arrives;
            // once the time is up, only what is already pending still counts.
            EventPump::wait(late ? 0 : blockFor(timeout, elapsed));
            if (!self) return;
            if (!link.sendComplete && lost()) {
                socketPortFault(failed);
                return;
            }
        } while (!link.sendComplete && !late);
        if (late) lastError = er_TIMEOUT;
    }
}

// The transport read and write: a failure that escapes the stream member itself (it absorbs all
// that the port reports) means the port is in an unknown state, and port recovery takes over.
QByteArray clsZelbusControlPrivate::transportRead()
{
    try {
        return serialStreamInput();
    } catch (...) {
        qCWarning(lcBusTransport) << "transport read failed; recovering the port";
        portRecovery();
        return QByteArray();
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

bool clsZelbusControlPrivate::transportHoldsInput()
{
    if (portType == socket) return Winsock1->bytesAvailable() > 0;
    if (!comms) return false;
    const std::optional<int> held = comms->inBufferCount();
    return held.value_or(0) > 0;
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
