#pragma once

// The node /org/tqv318/Buslink/clsZelbusControl and every object below it. Calls arrive here on
// the thread that reads the connection, which never waits, so it can always take a Release or a
// departure to an object that is busy, and it shows each caller its own objects only.

#include <QDBusVirtualObject>

namespace buslinkd {

class Server;

class ObjectRouter : public QDBusVirtualObject
{
    Q_OBJECT
public:
    explicit ObjectRouter(Server *server);

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;
    QString introspect(const QString &path) const override;

private:
    Server *const m_server;
};

} // namespace buslinkd
