// The network alternative to the serial port: the socket's settings, connect and close.

#include "clsZelbusControl_p.h"
#include "transport/SocketLink.h"

namespace buslink {

void clsZelbusControlPrivate::socketOpen()
{
    const QPointer<clsZelbusControl> self(q);
    lastError = er_PORT_NOT_OPEN; // what handlers and client calls see while the connect runs
    // Closing the socket ends any earlier connection: PortOpen must not go on reporting it.
    Winsock1->close();
    engine.forgetReplies();
    Winsock1->configure({sktProtocol, remoteHost, remotePort, connectTimeout});
    const bool connected = Winsock1->open();
    if (!self) return;
    lastError = connected ? er_NONE : er_PORT_UNAVAILABLE;
}

void clsZelbusControlPrivate::socketClose()
{
    Winsock1->close();
    lastError = er_NONE;
}

portTypes clsZelbusControl::PortType() const
{
    return d->portType;
}

void clsZelbusControl::setPortType(portTypes value)
{
    d->portType = value;
}

SProtocol clsZelbusControl::SktProtocol() const
{
    return d->sktProtocol;
}

void clsZelbusControl::setSktProtocol(SProtocol value)
{
    d->sktProtocol = value;
}

QString clsZelbusControl::RemoteHost() const
{
    return d->remoteHost;
}

void clsZelbusControl::setRemoteHost(const QString &value)
{
    d->remoteHost = value;
}

int16_t clsZelbusControl::RemotePort() const
{
    return d->remotePort;
}

void clsZelbusControl::setRemotePort(int16_t value)
{
    d->remotePort = value;
}

int16_t clsZelbusControl::ConnectTimeout() const
{
    return d->connectTimeout;
}

void clsZelbusControl::setConnectTimeout(int16_t value)
{
    d->connectTimeout = value;
}

} // namespace buslink
