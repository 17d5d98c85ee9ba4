#include "Server.h"

#include "BusObject.h"
#include "ObjectRouter.h"
#include "TypeLibrary.h"
#include "WireValues.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <algorithm>

Q_LOGGING_CATEGORY(lcServer, "buslink.server", QtWarningMsg)

namespace buslinkd {

namespace {
// Object numbers in the order they were made.
bool byNumber(const QString &a, const QString &b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}
} // namespace

Server::Server(const QDBusConnection &connection, ObjectCaps caps)
    : m_connection(connection), m_caps(caps),
      m_watcher(QString(), connection, QDBusServiceWatcher::WatchForUnregistration),
      m_router(std::make_unique<ObjectRouter>(this))
{
    connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &Server::clientGone);
}

Server::~Server()
{
    m_connection.unregisterObject(ObjectsNode);
    m_connection.unregisterObject(FactoryPath);
    // The router comes back to be deleted here, after any call already handed to it; calls
    // still on their way to it are then answered as for an object that has gone.
    QThread *here = QThread::currentThread();
    QThread *there = m_router->thread();
    if (there != here && there->isRunning())
        QMetaObject::invokeMethod(
            m_router.get(), [router = m_router.get(), here] { router->moveToThread(here); },
            Qt::BlockingQueuedConnection);
}

bool Server::start(QString *error)
{
    if (!m_connection.registerVirtualObject(FactoryPath, this, QDBusConnection::SingleNode) ||
        !m_connection.registerVirtualObject(ObjectsNode, m_router.get(),
                                            QDBusConnection::SubPath)) {
        *error = QStringLiteral("cannot export %1").arg(FactoryPath);
        return false;
    }
    // Calls to the objects are taken on the thread that reads the connection: a hop through
    // the main thread would cost every call a wake-up of one more thread. That thread, like the
    // main one, never waits; it owns the connection's interface object.
    if (QObject *home = m_connection.interface()) m_router->moveToThread(home->thread());
    if (!m_connection.registerService(ServiceName)) {
        const QDBusError e = m_connection.lastError();
        *error = e.isValid() && e.type() != QDBusError::NoError
                     ? QStringLiteral("cannot take the name %1: %2").arg(ServiceName, e.message())
                     : QStringLiteral("the name %1 is taken: another buslink server runs on this "
                                      "bus")
                           .arg(ServiceName);
        return false;
    }
    return true;
}

QString Server::introspect(const QString &) const
{
    return factoryInterface().xml;
}

bool Server::handleMessage(const QDBusMessage &message, const QDBusConnection &)
{
    const InterfaceInfo &iface = factoryInterface();
    if (message.interface() == u"org.freedesktop.DBus.Introspectable") return false;
    auto fail = [&](QDBusError::ErrorType type, const QString &text) {
        if (message.isReplyRequired())
            m_connection.send(message.createErrorReply(QDBusError::errorString(type), text));
        return true;
    };
    if (!message.interface().isEmpty() && message.interface() != iface.name)
        return fail(
            QDBusError::UnknownInterface,
            QStringLiteral("No such interface '%1' at %2").arg(message.interface(), FactoryPath));
    const auto method = iface.methods.constFind(message.member());
    if (method == iface.methods.cend())
        return fail(QDBusError::UnknownMethod,
                    QStringLiteral("No such method '%1' in interface '%2'")
                        .arg(message.member(), iface.name));
    if (message.signature() != method->inSignature())
        return fail(QDBusError::InvalidArgs,
                    QStringLiteral("%1 takes arguments (%2), got (%3)")
                        .arg(method->name, method->inSignature(), message.signature()));
    if (message.service().isEmpty())
        return fail(QDBusError::AccessDenied, QStringLiteral("a caller without a bus name"));

    if (method->name == u"Create") {
        createFor(message, &BusObject::start);
    } else if (method->name == u"Exchange") {
        createFor(message, &BusObject::exchange);
    } else {
        QList<QDBusObjectPath> paths;
        for (const QString &node : nodesOf(message.service()))
            paths << QDBusObjectPath(ObjectPathPrefix + node);
        m_connection.send(message.createReply(QVariant::fromValue(paths)));
    }
    return true;
}

QStringList Server::nodesOf(const QString &client) const
{
    QStringList nodes;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it)
            if (it.value()->owner() == client) nodes << it.key().mid(ObjectPathPrefix.size());
    }
    std::sort(nodes.begin(), nodes.end(), byNumber);
    return nodes;
}

bool Server::deliver(const QDBusMessage &message, bool introspection)
{
    auto answer = [&](QDBusError::ErrorType type, const QString &text) {
        if (message.isReplyRequired())
            m_connection.send(message.createErrorReply(QDBusError::errorString(type), text));
        return true;
    };
    QMutexLocker lock(&m_mutex);
    BusObject *object = m_objects.value(message.path());
    // Another client learns nothing, not even that the object exists.
    if (!object || object->owner() != message.service()) {
        lock.unlock();
        return answer(QDBusError::UnknownObject,
                      QStringLiteral("No such object path '%1'").arg(message.path()));
    }
    if (introspection) return false;
    // A call with a text no member takes is answered here, not held in a busy object's queue.
    const qsizetype text = wire::longestText(message.arguments());
    if (text > wire::MaxText) {
        lock.unlock();
        return answer(QDBusError::InvalidArgs,
                      QStringLiteral("%1: a text of %2 characters is more than the %3 a text may "
                                     "have")
                          .arg(message.member())
                          .arg(text)
                          .arg(wire::MaxText));
    }
    // A Sleep, or a wait that processes nothing, would hold the Release back.
    if (message.member() == u"Release" && message.interface() != u"org.freedesktop.DBus.Properties")
        object->requestStop();
    const BusObject::Queued queued = object->enqueue(message);
    lock.unlock();
    if (queued == BusObject::Queued::Full)
        return answer(QDBusError::LimitsExceeded,
                      QStringLiteral("%1 calls already wait for %2; wait for their answers first")
                          .arg(BusObject::MaxQueued)
                          .arg(message.path()));
    if (queued == BusObject::Queued::Gone)
        return answer(QDBusError::UnknownObject,
                      QStringLiteral("No such object path '%1'").arg(message.path()));
    return true;
}

void Server::createFor(const QDBusMessage &message, Run run)
{
    auto *pending =
        new QDBusPendingCallWatcher(m_connection.interface()->asyncCall(
                                        QStringLiteral("GetConnectionUnixUser"), message.service()),
                                    this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, message, run](auto *call) {
        call->deleteLater();
        const QDBusPendingReply<uint> user = *call;
        // No user: the caller has gone already.
        if (user.isValid()) create(message, run, user.value());
    });
}

void Server::refuse(const QDBusMessage &message, const QString &text)
{
    m_connection.send(
        message.createErrorReply(QDBusError::errorString(QDBusError::LimitsExceeded), text));
}

void Server::create(const QDBusMessage &message, Run run, uint user)
{
    const QString client = message.service();
    const QString path = ObjectPathPrefix + QString::number(m_nextNumber);
    {
        QMutexLocker lock(&m_mutex);
        if (objectsOf(client) >= ObjectsPerClient)
            return refuse(message,
                          QStringLiteral("a client may hold %1 objects at a time; release some "
                                         "first")
                              .arg(ObjectsPerClient));
    }
    // Objects that are still closing count: a client cannot get round the caps by reconnecting.
    if (m_liveOfUser.value(user) >= m_caps.perUser)
        return refuse(message, QStringLiteral("the objects of one user are limited to %1 at a "
                                              "time; release some first")
                                   .arg(m_caps.perUser));
    if (m_live >= m_caps.overall)
        return refuse(message,
                      QStringLiteral("the server carries at most %1 objects at a time; try later")
                          .arg(m_caps.overall));
    ++m_nextNumber;
    ++m_live;
    ++m_liveOfUser[user];
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("bus %1").arg(m_nextNumber - 1));
    auto *object = new BusObject(m_connection, path, client, this);
    object->moveToThread(thread);
    connect(thread, &QThread::finished, object, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, user] {
        --m_live;
        if (--m_liveOfUser[user] <= 0) m_liveOfUser.remove(user);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    bool first = false;
    {
        QMutexLocker lock(&m_mutex);
        first = objectsOf(client) == 0;
        m_objects.insert(path, object);
    }
    m_threads.removeAll(nullptr);
    m_threads << thread;
    if (first) watch(client);
    thread->start();
    QMetaObject::invokeMethod(
        object, [object, message, run] { (object->*run)(message); }, Qt::QueuedConnection);
}

void Server::watch(const QString &client)
{
    m_watcher.addWatchedService(client);
    // The client may have gone before the watch was in place: ask once, without waiting.
    auto *pending = new QDBusPendingCallWatcher(
        m_connection.interface()->asyncCall(QStringLiteral("NameHasOwner"), client), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, client](auto *call) {
        const QDBusPendingReply<bool> reply = *call;
        if (reply.isValid() && !reply.value()) clientGone(client);
        call->deleteLater();
    });
}

void Server::clientGone(const QString &client)
{
    bool none = false;
    {
        QMutexLocker lock(&m_mutex);
        for (BusObject *object : std::as_const(m_objects)) {
            if (object->owner() != client) continue;
            object->requestStop();
            QMetaObject::invokeMethod(object, &BusObject::release, Qt::QueuedConnection);
        }
        none = objectsOf(client) == 0;
    }
    // Not under the lock: the watch waits for the connection's thread, which takes the lock to
    // route calls. Objects are made on this thread only, so none can appear in between.
    if (none) m_watcher.removeWatchedService(client);
}

int Server::objectsOf(const QString &client) const
{
    return int(std::count_if(m_objects.cbegin(), m_objects.cend(),
                             [&](const BusObject *o) { return o->owner() == client; }));
}

void Server::forget(const QString &path)
{
    QString client;
    {
        QMutexLocker lock(&m_mutex);
        BusObject *object = m_objects.take(path);
        if (!object) return;
        client = object->owner();
        if (objectsOf(client) > 0) return;
    }
    // The watch belongs to the main thread; drop it there unless the client made a new object.
    QMetaObject::invokeMethod(
        this,
        [this, client] {
            QMutexLocker lock(&m_mutex);
            const bool none = objectsOf(client) == 0;
            lock.unlock();
            if (none) m_watcher.removeWatchedService(client);
        },
        Qt::QueuedConnection);
}

bool Server::shutdown(int waitMs)
{
    {
        QMutexLocker lock(&m_mutex);
        for (BusObject *object : std::as_const(m_objects)) {
            object->requestStop();
            QMetaObject::invokeMethod(object, &BusObject::release, Qt::QueuedConnection);
        }
    }
    QDeadlineTimer deadline(waitMs);
    bool ended = true;
    for (const QPointer<QThread> &thread : std::as_const(m_threads))
        if (thread && !thread->wait(deadline)) ended = false;
    return ended;
}

} // namespace buslinkd
