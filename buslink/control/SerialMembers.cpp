// The serial side of the bus object: port number, line settings, open and close, what line
// events mean for LastError, and bringing a failed port back. The serial link does the rest.

#include "clsZelbusControl_p.h"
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
    if (serial->attached()) line.readFrom(serial->settings());
}

void clsZelbusControlPrivate::applySettings(const QString &text)
{
    serial->setSettings(text);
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
        lastError = er_PORT_UNAVAILABLE;
        return;
    }
    // A device that would not take the line runs what it can: the four settings say what runs.
    parseSettings();
}

void clsZelbusControlPrivate::serialClose()
{
    serial->close();
    lastError = er_NONE;
}

void clsZelbusControlPrivate::onLineEvent(Transport::LineEvent event)
{
    switch (event) {
    case Transport::LineEvent::Break:
        lastError = er_BREAK_SIGNAL;
        break;
    case Transport::LineEvent::Framing:
        lastError = er_FRAMING_ERROR;
        break;
    case Transport::LineEvent::Parity:
        lastError = er_PARITY_ERROR;
        break;
    case Transport::LineEvent::HangUp:
        // The device went away while open and the port has closed itself. Nothing else changes
        // here: the next send or read finds the port closed, and LastError still tells the
        // outcome of the last transaction.
        break;
    }
}

void clsZelbusControlPrivate::portReinit()
{
    serial->configure({settingsText, wantsDtr()});
    parseSettings();
    q->setCommPort(commPort);
    // A link that is open already (the client opened the serial port again) is what this brings
    // back where opening it a second time would fail and report a working port as unavailable.
    if (Transport *t = transport(); t && !t->reopens() && serialStreamOpen())
        lastError = er_NONE;
    else
        q->setPortOpen(true);
    if (q->PortOpen()) portFaulted = false;
}

void clsZelbusControlPrivate::portRecovery()
{
    if (!serial->attached() || recovering) return;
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
    serial->dropInput();
}

QString clsZelbusControlPrivate::lineSettings() const
{
    return serial->attached() ? serial->settings() : settingsText;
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
    return d->serial->settings();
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
    return hsTypes(d->serial->handshaking());
}

void clsZelbusControl::setHandshaking(hsTypes value)
{
    d->serial->setHandshaking(value);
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
    const bool same = d->serial->portNumber() == std::optional<int>(int(value));
    if (!d->serial->attached()) failed = true;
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
            failed |= !d->serial->setPortNumber(value);
            setPortOpen(true);
            failed |= d->lastError != er_NONE;
        } else {
            failed |= !d->serial->setPortNumber(value);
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
