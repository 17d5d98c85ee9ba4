#pragma once

// The factory at /org/tqv318/Buslink: Create() gives the caller a new bus object on a thread of
// its own, Objects() lists the caller's objects. The server watches every client that owns
// objects and releases them when its connection closes. Objects count against the caps from
// Create until their threads have ended, whether or not their client is still there.

#include "ClosingPorts.h"
#include "DBusRefs.h"
#include "Limits.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <memory>

namespace buslinkd {

class BusConnection;
class BusObject;
class ObjectRouter;

inline const QString ServiceName = QStringLiteral("org.tqv318.Buslink");
inline const QString FactoryPath = QStringLiteral("/org/tqv318/Buslink");
inline const QString ObjectsNode = QStringLiteral("/org/tqv318/Buslink/clsZelbusControl");
inline const QString ObjectPathPrefix = ObjectsNode + u'/';

class Server : public QObject
{
    Q_OBJECT
public:
    // Objects one client may hold at a time: each is a thread and may hold a port.
    static constexpr int ObjectsPerClient = 64;

    Server(BusConnection &connection, ObjectCaps caps);
    ~Server() override;

    // Serves the paths and takes the service name.
    bool start(QString *error);
    // Releases every object and waits for their threads; false when one did not end in time.
    bool shutdown(int waitMs);

    BusConnection &connection() const { return m_connection; }
    // From an object's thread, when it leaves the bus.
    void forget(const QString &path);
    ClosingPorts &closingPorts() { return m_closingPorts; }

    // For the router: hands a call to the object at its path, or answers it when the caller may
    // not reach that object. False for an introspection the caller may make, left to the router.
    bool deliver(const Message &message, const QString &path, bool introspection);
    // The caller's own objects, by number.
    QStringList nodesOf(const QString &client) const;

private:
    using Run = void (BusObject::*)(const Message &);
    // Every message, on the main thread.
    void handle(const Message &message);
    void factoryCall(const Message &message);
    void nameOwnerChanged(const Message &signal);
    // Asks the bus whose the caller is, then makes the object.
    void createFor(const Message &message, Run run);
    // A new object on its own thread, which then runs `run` with the call.
    void create(const Message &message, Run run, uint user);
    void refuse(const Message &message, const char *name, const QString &text);
    void watch(const QString &client);
    void unwatch(const QString &client);
    void clientGone(const QString &client);
    int objectsOf(const QString &client) const; // with m_mutex held

    BusConnection &m_connection;
    const ObjectCaps m_caps;
    std::unique_ptr<ObjectRouter> m_router;
    ClosingPorts m_closingPorts;
    mutable QMutex m_mutex;
    QHash<QString, BusObject *> m_objects; // on the bus, by path, guarded by m_mutex
    QSet<QString> m_watched;               // clients whose departure the bus reports to us
    QList<QPointer<QThread>> m_threads;    // the main thread's own list
    int m_live = 0;                        // objects whose threads have not ended
    QHash<uint, int> m_liveOfUser;         // the same by user
    quint64 m_nextNumber = 1;              // paths are never reused
    bool m_serving = false;
};

} // namespace buslinkd
