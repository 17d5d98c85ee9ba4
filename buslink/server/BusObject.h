#pragma once

// One clsZelbusControl served on the bus, on a thread of its own: a call that waits (a Receive,
// a Send that reads its acknowledgement) holds only this thread, and its reply goes out when the
// wait ends. Only the connection that created the object may call it; when that connection goes
// away, or the object is released, the port is closed and the path disappears.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <buslink/enums.h>
#include <memory>

namespace buslink {
class clsZelbusControl;
}

namespace buslinkd {

class Server;

class BusObject : public QDBusVirtualObject
{
    Q_OBJECT
public:
    BusObject(const QDBusConnection &connection, const QString &path, const QString &owner,
              Server *server);
    ~BusObject() override;

    QString path() const { return m_path; }
    QString owner() const { return m_owner; }

    // On the object's thread: builds the bus object, puts it on the bus and answers `createCall`.
    void start(const QDBusMessage &createCall);
    // On the object's thread: the whole of one Exchange call, then the object's release.
    void exchange(const QDBusMessage &call);
    // On the object's thread: takes the object off the bus, ends a running read and, once no call
    // is running, closes the port and ends the thread.
    void release();

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;
    QString introspect(const QString &path) const override;

private:
    QDBusMessage answer(const QDBusMessage &message);
    QDBusMessage callMethod(const QDBusMessage &message);
    QDBusMessage properties(const QDBusMessage &message);
    void raise(const QString &event, const QByteArray &data, buslink::erTypes error);
    void finish();

    QDBusConnection m_connection;
    const QString m_path;
    const QString m_owner;
    Server *const m_server;
    std::unique_ptr<buslink::clsZelbusControl> m_bus;
    int m_depth = 0; // calls running on this thread, nested inside each other's waits
    bool m_releasing = false;
    bool m_finished = false;
};

} // namespace buslinkd
