// The network alternative to the serial port: the socket's settings, which the socket link takes
// at each connect.

#include "clsZelbusControl_p.h"

namespace buslink {

portTypes clsZelbusControl::PortType() const
{
    return d->links.type();
}

void clsZelbusControl::setPortType(portTypes value)
{
    d->links.setType(value);
}

SProtocol clsZelbusControl::SktProtocol() const
{
    return SProtocol(d->links.peer().protocol);
}

void clsZelbusControl::setSktProtocol(SProtocol value)
{
    d->links.peer().protocol = value;
}

QString clsZelbusControl::RemoteHost() const
{
    return d->links.peer().host;
}

void clsZelbusControl::setRemoteHost(const QString &value)
{
    d->links.peer().host = value;
}

int16_t clsZelbusControl::RemotePort() const
{
    return d->links.peer().port;
}

void clsZelbusControl::setRemotePort(int16_t value)
{
    d->links.peer().port = value;
}

int16_t clsZelbusControl::ConnectTimeout() const
{
    return d->links.peer().connectTimeoutMs;
}

void clsZelbusControl::setConnectTimeout(int16_t value)
{
    d->links.peer().connectTimeoutMs = value;
}

} // namespace buslink
