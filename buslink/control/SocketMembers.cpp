// The network alternative to the serial port: the socket's settings, connect and close.

#include "clsZelbusControl_p.h"
#include "transport/SocketLink.h"
#include "wait/Wait.h"

namespace buslink {

void clsZelbusControlPrivate::socketOpen()
{
    lastError = er_PORT_NOT_OPEN; // what handlers and client calls see while the connect runs
    // Closing the socket ends any earlier connection: PortOpen must not go on reporting it.
    Winsock1->close();
    repliesOwed = 0;
    answersSettled = false;
    SocketControl *s = Winsock1->socket();
    s->setProtocol(sktProtocol);
    s->setRemoteHost(remoteHost);
    s->setRemotePort(remotePort); // sign-extended; the socket reads its 16 bits as the port
    Winsock1->open();
    // The first pass runs what is pending; later ones sleep in the dispatcher until the socket
    // (or anything else) has news, or just past the limit, which ends it.
    Wait wait(q, int64_t(connectTimeout) + 1);
    const Wait::End end = wait.until(
        [s](const Wait &) {
            const int state = s->state();
            return state == SocketControl::Connected || state == SocketControl::Error;
        },
        1);
    if (end == Wait::End::Gone) return;
    if (s->state() == SocketControl::Connected) {
        lastError = er_NONE;
        Winsock1->setConnected(true);
    } else {
        qCInfo(lcBusTransport) << "no connection to" << remoteHost << quint16(remotePort) << "state"
                               << s->state() << "after" << wait.elapsed() << "ms";
        Winsock1->close();
        lastError = er_PORT_UNAVAILABLE;
    }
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
