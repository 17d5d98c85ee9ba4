#pragma once

// The node /org/tqv318/Buslink/clsZelbusControl and every object below it. Calls arrive here on
// the thread that reads the connection: the main thread, which never waits, or an object's
// thread while it is lent the reading and runs events (it gives it back before any wait that
// runs none). Either can always take a Release or a departure to an object that is busy. Each
// caller sees its own objects only.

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
