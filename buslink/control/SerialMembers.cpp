// The serial side of the bus object: the port number and line settings as the object keeps
// them, what the steps of opening, closing and bringing a link back mean for LastError, and
// what line events mean for it. The links do the rest.

#include "clsZelbusControl_p.h"
#include "transport/LineIndices.h"

#include <buslink/SerialDeviceMap.h>
#include <stdexcept>

namespace buslink {

void clsZelbusControlPrivate::parseSettings()
{
    if (links.serialAttached()) line.readFrom(links.lineText());
}

void clsZelbusControlPrivate::applySettings(const QString &text)
{
    links.setLineText(text);
    settingsText = text;
    parseSettings();
}

void clsZelbusControlPrivate::composeSettings()
{
    applySettings(line.text());
}

void clsZelbusControlPrivate::freshInput()
{
    engine.discard();
    lastError = er_NONE;
}

void clsZelbusControlPrivate::connecting()
{
    lastError = er_PORT_NOT_OPEN; // what handlers and client calls see while the connect runs
    engine.forgetReplies();
}

bool clsZelbusControlPrivate::linkOpen(Transport &link)
{
    const std::optional<bool> open = link.isOpen();
    if (!open) {
        lastError = er_PORT_FAULT;
        portFaulted = true;
        return false;
    }
    return *open;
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
    if (links.reinitialise({settingsText, wantsDtr()}, commPort, *this) == Transport::Opened::Yes)
        portFaulted = false;
}

void clsZelbusControlPrivate::portRecovery()
{
    if (!links.recoverable() || recovering) return;
    recovering = true;
    lastError = er_PORT_UNAVAILABLE;
    scheduleStart();
    const Transport::Opened back = links.recover(*this);
    if (back == Transport::Opened::Gone) return;
    recovering = false;
    if (back == Transport::Opened::No) return; // terminating: the links closed and let go
    q->Sleep(25);
    receiveInProgress = false;
    lastError = er_NONE;
}

void clsZelbusControlPrivate::dropHeldInput()
{
    links.dropSerialInput();
}

QString clsZelbusControlPrivate::lineSettings() const
{
    return links.serialAttached() ? links.lineText() : settingsText;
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
    return SerialDeviceMap::probe(p);
}

QString clsZelbusControl::Settings() const
{
    return d->links.lineText();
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
    return hsTypes(d->links.handshaking());
}

void clsZelbusControl::setHandshaking(hsTypes value)
{
    d->links.setHandshaking(value);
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
    const comTypes previous = d->commPort;
    d->commPort = value;
    if (d->links.choosePort(previous, value, *d) == Links::Chosen::Failed)
        d->lastError = er_PORT_UNAVAILABLE;
}

bool clsZelbusControl::PortOpen()
{
    return d->serialStreamOpen();
}

void clsZelbusControl::setPortOpen(bool value)
{
    if (value)
        d->links.open(*d);
    else
        d->links.close(*d);
}

} // namespace buslink
