// The serial side of the bus object: port number, line settings, open and close, receive events
// into the ring, line events, and bringing a failed port back.

#include "clsZelbusControl_p.h"
#include "modProcessPriority.h"
#include "transport/LineIndices.h"
#include "transport/SerialLink.h"

#include <buslink/SerialDeviceMap.h>
#include <stdexcept>

namespace buslink {

void clsZelbusControlPrivate::attachSerialPort()
{
    serial->attach();
}

void clsZelbusControlPrivate::detachSerialPort()
{
    serial->detach();
}

bool clsZelbusControlPrivate::probe(int port)
{
    return SerialDeviceMap::probe(port);
}

void clsZelbusControlPrivate::parseSettings()
{
    if (comms()) line.readFrom(comms()->settings());
}

void clsZelbusControlPrivate::applySettings(const QString &text)
{
    if (comms()) comms()->setSettings(text);
    settingsText = text;
    parseSettings();
}

void clsZelbusControlPrivate::composeSettings()
{
    applySettings(line.text());
}

void clsZelbusControlPrivate::serialOpen()
{
    if (!probe(commPort)) {
        lastError = er_PORT_UNAVAILABLE;
        return;
    }
    engine.discard();
    lastError = er_NONE;
    if (!serial->open()) {
        if (comms()) qCInfo(lcBusTransport) << "COM" << commPort << comms()->errorString();
        lastError = er_PORT_UNAVAILABLE;
        return;
    }
    // A device that would not take the line runs what it can: the four settings say what runs.
    parseSettings();
    q->Sleep(120);
}

void clsZelbusControlPrivate::serialClose()
{
    serial->close();
    lastError = er_NONE;
}

void clsZelbusControlPrivate::onPortEvent(int code)
{
    switch (code) {
    case SerialComm::EvBreak:
        lastError = er_BREAK_SIGNAL;
        break;
    case SerialComm::EvFrame:
        lastError = er_FRAMING_ERROR;
        break;
    case SerialComm::EvRxParity:
        lastError = er_PARITY_ERROR;
        break;
    case SerialComm::EvDcb:
        // The device went away while open and the port has closed itself. Nothing else changes
        // here: the next send or read finds the port closed, and LastError still tells the
        // outcome of the last transaction.
        qCInfo(lcBusTransport) << "COM" << commPort << "closed: the device went away";
        break;
    default:
        break;
    }
}

void clsZelbusControlPrivate::portReinit()
{
    attachSerialPort();
    if (comms()) {
        comms()->setInputLen(1);
        comms()->setRThreshold(1);
        comms()->setSThreshold(0);
    }
    q->setSettings(settingsText);
    q->setProtocol(protocol);
    q->setSettings(settingsText);
    q->setCommPort(commPort);
    // A serial port that is open already (the client opened it again) is what this brings back;
    // opening it a second time would fail and report a working port as unavailable.
    if (portType == UART && serialStreamOpen())
        lastError = er_NONE;
    else
        q->setPortOpen(true);
    if (q->PortOpen()) portFaulted = false;
}

void clsZelbusControlPrivate::portRecovery()
{
    if (!comms() || recovering) return;
    recovering = true;
    lastError = er_PORT_UNAVAILABLE;
    scheduleStart();
    do {
        q->setPortOpen(false);
        q->setPortOpen(true);
        clock().runEvents(0, nullptr);
    } while (!serialStreamOpen() && !terminatingNow);
    recovering = false;
    if (terminatingNow) {
        q->setPortOpen(false);
        detachSerialPort();
        return;
    }
    q->Sleep(25);
    receiveInProgress = false;
    lastError = er_NONE;
}

void clsZelbusControlPrivate::dropHeldInput()
{
    if (comms()) comms()->setInBufferCount(0);
}

QString clsZelbusControlPrivate::lineSettings() const
{
    return comms() ? comms()->settings() : settingsText;
}

bool clsZelbusControlPrivate::bringPortBack()
{
    const QPointer<clsZelbusControl> self(q);
    portReinit();
    if (!self) return false;
    if (!portFaulted) return true;
    if (lastError == er_NONE) lastError = er_PORT_FAULT;
    return false;
}

bool clsZelbusControl::IsPortAvailable(int16_t p) const
{
    return clsZelbusControlPrivate::probe(p);
}

QString clsZelbusControl::Settings() const
{
    return d->comms() ? d->comms()->settings() : QString();
}

void clsZelbusControl::setSettings(const QString &value)
{
    d->applySettings(value);
}

namespace {
void checkIndex(int32_t value, const char *what)
{
    if (value < 0 || value > 13) throw std::out_of_range(what);
}
} // namespace

bdTypes clsZelbusControl::BaudRate() const
{
    return d->line.baudRate;
}

void clsZelbusControl::setBaudRate(bdTypes value)
{
    checkIndex(value, "BaudRate index outside 0 to 13");
    d->line.baudRate = value;
    d->composeSettings();
}

paTypes clsZelbusControl::Parity() const
{
    return d->line.parity;
}

void clsZelbusControl::setParity(paTypes value)
{
    checkIndex(value, "Parity index outside 0 to 13");
    d->line.parity = value;
    d->composeSettings();
}

dbTypes clsZelbusControl::DataBits() const
{
    return d->line.dataBits;
}

void clsZelbusControl::setDataBits(dbTypes value)
{
    checkIndex(value, "DataBits index outside 0 to 13");
    d->line.dataBits = value;
    d->composeSettings();
}

sbTypes clsZelbusControl::StopBits() const
{
    return d->line.stopBits;
}

void clsZelbusControl::setStopBits(sbTypes value)
{
    checkIndex(value, "StopBits index outside 0 to 13");
    d->line.stopBits = value;
    d->composeSettings();
}

hsTypes clsZelbusControl::Handshaking() const
{
    return d->comms() ? hsTypes(d->comms()->handshaking()) : hs_None;
}

void clsZelbusControl::setHandshaking(hsTypes value)
{
    if (d->comms()) d->comms()->setHandshaking(value);
}

void clsZelbusControl::ClearBuffers()
{
    d->engine.discard();
}

comTypes clsZelbusControl::CommPort() const
{
    return d->commPort;
}

void clsZelbusControl::setCommPort(comTypes value)
{
    bool failed = false;
    const comTypes previous = d->commPort;
    d->commPort = value;
    const bool same = d->comms() && d->comms()->commPort() == int(value);
    if (!d->comms()) failed = true;
    if (same) {
        // Coming back from the socket to the number the serial port still holds selects the
        // serial port again; the same number again (port re-initialisation) changes nothing.
        if (previous == Winsock && value != Winsock) d->portType = UART;
    } else if (value == Winsock) {
        d->portType = socket;
    } else {
        d->portType = UART;
        if (PortOpen()) {
            setPortOpen(false);
            failed |= !d->comms() || !d->comms()->setCommPort(value);
            setPortOpen(true);
            failed |= d->lastError != er_NONE;
        } else {
            failed |= !d->comms() || !d->comms()->setCommPort(value);
        }
    }
    if (failed) d->lastError = er_PORT_UNAVAILABLE;
}

bool clsZelbusControl::PortOpen()
{
    return d->serialStreamOpen();
}

void clsZelbusControl::setPortOpen(bool value)
{
    if (d->portType == socket) {
        if (value)
            d->socketOpen();
        else
            d->socketClose();
    } else if (d->portType == UART) {
        if (value)
            d->serialOpen();
        else
            d->serialClose();
    }
}

} // namespace buslink
