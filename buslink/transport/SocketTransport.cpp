// The network alternative to the serial port: the socket's settings, connect and close.

#include "control/clsZelbusControl_p.h"
#include "transport/SocketLink.h"

namespace buslink {

void clsZelbusControlPrivate::socketOpen()
{
    using namespace socketwait;
    const QPointer<clsZelbusControl> self(q);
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
    waitStart = now();
    for (bool first = true;; first = false) {
        // The first pass runs what is pending; later ones sleep in the dispatcher until the
        // socket (or anything else) has news, or the limit has passed.
        EventPump::wait(first ? 0 : blockFor(connectTimeout, since(waitStart, now())));
        if (!self) return;
        waitNow = now();
        const int state = s->state();
        if (state == SocketControl::Connected || state == SocketControl::Error ||
            since(waitStart, waitNow) > connectTimeout)
            break;
    }
    if (s->state() == SocketControl::Connected) {
        lastError = er_NONE;
        Winsock1->setConnected(true);
    } else {
        qCInfo(lcBusTransport) << "no connection to" << remoteHost << quint16(remotePort) << "state"
                               << s->state() << "after" << since(waitStart, waitNow) << "ms";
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
