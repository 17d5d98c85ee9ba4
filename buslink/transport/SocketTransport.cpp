// The network alternative to the serial port: the socket's settings, connect and close.

#include "control/clsZelbusControl_p.h"
#include "transport/SocketControl.h"

namespace buslink {

void clsZelbusControlPrivate::socketOpen()
{
    lastError = er_PORT_NOT_OPEN;
    Winsock1->close();
    Winsock1->setProtocol(sktProtocol);
    Winsock1->setRemoteHost(remoteHost);
    Winsock1->setRemotePort(remotePort); // sign-extended, as the peer port is 16-bit signed
    Winsock1->connectToPeer();
    waitStart = now();
    for (;;) {
        const int state = Winsock1->state();
        waitNow = now();
        const int32_t elapsed = waitNow - waitStart;
        if (state == SocketControl::Connected || state == SocketControl::Error ||
            elapsed > connectTimeout)
            break;
        pump.wait(qMax(1, connectTimeout - elapsed + 1));
    }
    if (Winsock1->state() == SocketControl::Connected) {
        lastError = er_NONE;
        socketConnected = true;
    } else {
        Winsock1->close();
        lastError = er_PORT_UNAVAILABLE;
    }
}

void clsZelbusControlPrivate::socketClose()
{
    link.sendComplete = false;
    Winsock1->close();
    socketConnected = false;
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
