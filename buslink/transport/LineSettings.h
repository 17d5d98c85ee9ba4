#pragma once

// What a serial link is configured with when its port is brought back: the line's settings text
// ("9600,N,8,1") and whether the protocol wants DTR on as well as RTS. The port number and the
// handshaking are set on their own: the number changes only while the port is closed, and a port
// brought back keeps its own handshaking.

#include <QString>

namespace buslink {

struct LineSettings
{
    QString text = QStringLiteral("9600,N,8,1");
    bool dtr = true;
};

} // namespace buslink
