/*
 * Drives one serial port for a bus object and copes with the port vanishing at any moment.
 * Opening, writing and reading go straight to the attached port, while its events come back
 * through onComm, which passes them on as activity or line events. Handlers run there may detach
 * the port or destroy the link, so a detached port is parked in a retired list until no event is
 * running. The count of characters taken is shared between reading and closing, which uses it to
 * tell when the line is quiet.
 */
#include "SerialLink.h"

#include "LineTrace.h"
#include "TtyDevice.h"
#include "wait/Wait.h"

#include <QLoggingCategory>
#include <QPointer>
#include <buslink/SerialDeviceMap.h>
#include <cmath>

Q_DECLARE_LOGGING_CATEGORY(lcBusTransport)

namespace buslink {

namespace {
// The longest a close waits for a line that never goes quiet.
int quietWaitBound(int intervalMs)
{
    // An interval of 3 ms gives 500, the floor; one of 54 ms (300 baud) gives 540.
    return qMax(500, 10 * intervalMs);
}
} // namespace

SerialLink::SerialLink(QObject *host) : Transport(host), m_host(host) {}

SerialLink::~SerialLink()
{
    // Outside an event this already empties the retired list, and the loop below finds nothing.
    detach();
    // Destroyed from inside a port's own event: that port may only go once the event is over.
    for (std::unique_ptr<SerialComm> &port : m_retired)
        port.release()->deleteLater();
}

void SerialLink::attach()
{
    // Comes before the early return, so ports parked during an event are freed even when the
    // current port stays.
    releaseRetired();
    if (m_port) return;
    m_port = SerialComm::create(QStringLiteral("Zelbus"), m_host);
    if (!m_port) {
        qCWarning(lcBusTransport) << "no serial port could be attached";
        return;
    }
    connect(m_port.get(), &SerialComm::OnComm, this, &SerialLink::onComm);
}

void SerialLink::detach()
{
    if (!m_port) return;
    // The member is emptied and the signals cut before the close, so nothing the close sets off
    // can reach this link through the old port.
    std::unique_ptr<SerialComm> port = std::move(m_port);
    QObject::disconnect(port.get(), nullptr, this, nullptr);
    port->setPortOpen(false);
    m_retired.push_back(std::move(port));
    releaseRetired();
}

void SerialLink::releaseRetired()
{
    // Above zero, onComm is still on the stack, called by a port that may be in this list;
    // deleting it would return into a destroyed object.
    if (m_eventDepth == 0) m_retired.clear();
}

void SerialLink::configure(const LineSettings &line)
{
    attach();
    if (m_port) {
        m_port->setInputLen(1);
        m_port->setRThreshold(1);
        m_port->setSThreshold(0);
    }
    setSettings(line.text);
    raiseControlLines(line.dtr);
    setSettings(line.text);
}

void SerialLink::setStartingModes()
{
    if (!m_port) return;
    m_port->setInputMode(0);
    m_port->setInputLen(1);
    m_port->setRThreshold(1);
    m_port->setSThreshold(0);
    m_port->setOutBufferSize(512);
}

QString SerialLink::settings() const
{
    return m_port ? m_port->settings() : QString();
}

void SerialLink::setSettings(const QString &text)
{
    if (m_port) m_port->setSettings(text);
}

int SerialLink::handshaking() const
{
    return m_port ? m_port->handshaking() : 0;
}

void SerialLink::setHandshaking(int mode)
{
    if (m_port) m_port->setHandshaking(mode);
}

void SerialLink::raiseControlLines(bool dtr)
{
    if (!m_port) return;
    m_port->setRTSEnable(true);
    if (dtr) m_port->setDTREnable(true);
}

std::optional<int> SerialLink::portNumber() const
{
    return m_port ? std::optional<int>(m_port->commPort()) : std::nullopt;
}

bool SerialLink::setPortNumber(int number)
{
    return m_port && m_port->setCommPort(number);
}

void SerialLink::dropInput()
{
    if (m_port) m_port->setInBufferCount(0);
}

Transport::Opened SerialLink::openLink(Owner &owner)
{
    if (!SerialDeviceMap::probe(m_chosen)) {
        owner.unavailable();
        return Opened::No;
    }
    owner.freshInput();
    if (!m_port || !m_port->setPortOpen(true)) {
        if (m_port) qCInfo(lcBusTransport) << "COM" << m_port->commPort() << m_port->errorString();
        owner.opened(false);
        return Opened::No;
    }
    clock().sleep(120);
    owner.opened(true);
    // A device that would not take the whole line runs what it can.
    owner.lineTaken();
    return Opened::Yes;
}

bool SerialLink::closeLink()
{
    clock().sleep(50);
    // Sixteen bit times in milliseconds plus one: 9600 baud gives 2.67, rounded to 3 ms. baud()
    // never returns zero, so the division holds.
    const int interval = int(std::lround(16000.0 / baud() + 1.0));
    // Wait until one interval passes with no character received, or the bound runs out.
    const auto received = [this] {
        // Summing taken and held keeps the total steady when a handler merely reads: 5 taken and 3
        // held is 8, and so is 7 and 1. Only a new arrival raises it.
        const std::optional<int> held = m_port ? m_port->inBufferCount() : std::nullopt;
        return m_taken + uint64_t(held.value_or(0));
    };
    Wait quiet(this, int64_t(quietWaitBound(interval)) + 1);
    for (;;) {
        const uint64_t a = received();
        quiet.sleep(interval);
        // False means a handler destroyed the link, so no member may be touched after it.
        if (!quiet.runEvents(0)) return false;
        if (received() == a) break;
        quiet.mark();
        if (quiet.expired()) {
            qCInfo(lcBusTransport) << "line never went quiet; closing anyway";
            break;
        }
    }
    // Tested again because a handler run during the wait may have detached the port.
    if (m_port) m_port->setPortOpen(false);
    return true;
}

int SerialLink::baud() const
{
    const QString text = m_port ? m_port->settings() : QString();
    bool ok = false;
    // The rate is the first comma-separated field: "19200,e,8,1" gives 19200. Empty or non-numeric
    // text fails the conversion and falls back to 9600.
    const int baud = text.section(QLatin1Char(','), 0, 0).toInt(&ok);
    return ok && baud > 0 ? baud : 9600;
}

void SerialLink::abort()
{
    if (!m_port) return;
    // Must precede detach, which closes the port and would otherwise meet the undrained output.
    linux_tty::flushAll(m_port->commID());
    detach();
}

std::optional<bool> SerialLink::isOpen()
{
    return m_port ? m_port->portOpen() : std::nullopt;
}

Transport::WriteResult SerialLink::write(const QByteArray &data, int32_t, bool answered)
{
    // A value here also proves a port is attached, which the output call below relies on; a
    // detached link gets none even when answered is set.
    const std::optional<int> left = answered && m_port ? std::optional<int>(0) : unsent();
    if (!left || *left > 0 || !m_port->output(data)) {
        qCInfo(lcBusTransport) << "serial write refused:" << (left ? *left : -1) << "unsent"
                               << (m_port ? m_port->errorString() : QString());
        return WriteResult::Failed;
    }
    linetrace::sent(data.constData(), data.size());
    return WriteResult::Written;
}

qsizetype SerialLink::take(char *data, qsizetype max)
{
    const qsizetype n = m_port ? m_port->read(data, max) : -1;
    if (n > 0) m_taken += uint64_t(n);
    linetrace::received(data, n);
    return n;
}

std::optional<int> SerialLink::unsent()
{
    return m_port ? m_port->outBufferCount() : std::nullopt;
}

bool SerialLink::mayHoldInput()
{
    // The port's own count of what it has taken from the device and not handed on.
    const std::optional<int> held = m_port ? m_port->inBufferCount() : std::nullopt;
    // An unknown count, or no port, reads as 1 and so as possible input.
    return held.value_or(1) > 0;
}

void SerialLink::onComm()
{
    // A handler may detach the port, or destroy the link with its owner.
    const QPointer<SerialLink> self(this);
    const int code = m_port ? m_port->commEvent() : 0;
    // A count, not a flag, because a handler that runs events can bring onComm in again before
    // this call ends.
    ++m_eventDepth;
    switch (code) {
    case SerialComm::EvReceive:
        activity();
        break;
    case SerialComm::EvBreak:
        lineEvent(LineEvent::Break);
        break;
    case SerialComm::EvFrame:
        lineEvent(LineEvent::Framing);
        break;
    case SerialComm::EvRxParity:
        lineEvent(LineEvent::Parity);
        break;
    case SerialComm::EvDcb:
        // Logged before the line event, whose handler may detach the port and leave the pointer
        // null.
        qCInfo(lcBusTransport) << "COM" << m_port->commPort() << "closed: the device went away";
        lineEvent(LineEvent::HangUp);
        break;
    default:
        break;
    }
    // Retired ports are not freed here even at zero, since the port's signal is still returning
    // through this call.
    if (self) --m_eventDepth;
}

} // namespace buslink
