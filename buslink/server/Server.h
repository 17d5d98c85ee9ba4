#pragma once

// The factory at /org/tqv318/Buslink: Create() gives the caller a new bus object on a thread of
// its own, Objects() lists the caller's objects. The server watches every client that owns
// objects and releases them when its connection closes.

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <utility>

namespace buslinkd {

class BusObject;

inline const QString ServiceName = QStringLiteral("org.tqv318.Buslink");
inline const QString FactoryPath = QStringLiteral("/org/tqv318/Buslink");
inline const QString ObjectPathPrefix = QStringLiteral("/org/tqv318/Buslink/clsZelbusControl/");

class Server : public QDBusVirtualObject
{
    Q_OBJECT
public:
    // Objects one client may hold at a time: each is a thread and may hold a port.
    static constexpr int ObjectsPerClient = 64;

    explicit Server(const QDBusConnection &connection);
    ~Server() override;

    // Exports the factory and takes the service name.
    bool start(QString *error);
    // Releases every object and waits for their threads; false when one did not end in time.
    bool shutdown(int waitMs);

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;
    QString introspect(const QString &path) const override;

    // From an object's thread, when it leaves the bus.
    void forget(const QString &path);

private:
    using Run = void (BusObject::*)(const QDBusMessage &);
    // A new object on its own thread, which then runs `run` with the call.
    void create(const QDBusMessage &message, Run run);
    void createWaiting();
    void watch(const QString &client);
    void clientGone(const QString &client);
    int objectsOf(const QString &client) const; // with m_mutex held

    QDBusConnection m_connection;
    QDBusServiceWatcher m_watcher;
    mutable QMutex m_mutex;
    QHash<QString, BusObject *> m_objects; // by path, guarded by m_mutex
    QList<QPointer<QThread>> m_threads;    // the main thread's own list
    quint64 m_nextNumber = 1;              // paths are never reused

    // Objects of clients that went, still closing their ports. A script that runs again at once
    // wants the port its last run held: new objects wait for these, up to ClosingWaitMs.
    static constexpr int ClosingWaitMs = 3000;
    QList<QThread *> m_closing;
    QList<std::pair<QDBusMessage, Run>> m_waiting;
    QTimer m_closingLimit;
};

} // namespace buslinkd
