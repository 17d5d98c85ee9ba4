#pragma once

// The node /org/tqv318/Buslink/clsZelbusControl and every object below it. Calls arrive here on
// the main thread, which never waits, so it can always take a Release or a departure to an
// object that is busy, and it shows each caller its own objects only.

#include "DBusRefs.h"

#include <QString>

namespace buslinkd {

class Server;

class ObjectRouter
{
public:
    explicit ObjectRouter(Server *server);

    // A method call to the node or a path below it.
    void route(const Message &message, const QString &path);

private:
    Server *const m_server;
};

} // namespace buslinkd
