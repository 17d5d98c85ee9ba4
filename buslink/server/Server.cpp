#include "Server.h"

#include "BusObject.h"
#include "TypeLibrary.h"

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

Server::Server(const QDBusConnection &connection)
    : m_connection(connection),
      m_watcher(QString(), connection, QDBusServiceWatcher::WatchForUnregistration)
{
    connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &Server::clientGone);
    m_closingLimit.setSingleShot(true);
    m_closingLimit.setInterval(ClosingWaitMs);
    connect(&m_closingLimit, &QTimer::timeout, this, [this] {
        qCWarning(lcServer) << "objects of clients that went still close; new objects go ahead";
        m_closing.clear();
        createWaiting();
    });
}

Server::~Server()
{
    m_connection.unregisterObject(FactoryPath);
}

bool Server::start(QString *error)
{
    if (!m_connection.registerVirtualObject(FactoryPath, this, QDBusConnection::SingleNode)) {
        *error = QStringLiteral("cannot export %1").arg(FactoryPath);
        return false;
    }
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
        create(message, &BusObject::start);
    } else if (method->name == u"Exchange") {
        create(message, &BusObject::exchange);
    } else {
        QList<QDBusObjectPath> paths;
        {
            QMutexLocker lock(&m_mutex);
            for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it)
                if (it.value()->owner() == message.service()) paths << QDBusObjectPath(it.key());
        }
        std::sort(paths.begin(), paths.end(),
                  [](const QDBusObjectPath &a, const QDBusObjectPath &b) {
                      const QString x = a.path(), y = b.path();
                      return x.size() != y.size() ? x.size() < y.size() : x < y;
                  });
        m_connection.send(message.createReply(QVariant::fromValue(paths)));
    }
    return true;
}

void Server::create(const QDBusMessage &message, Run run)
{
    if (!m_closing.isEmpty()) {
        m_waiting.append({message, run});
        return;
    }
    const QString client = message.service();
    const QString path = ObjectPathPrefix + QString::number(m_nextNumber);
    {
        QMutexLocker lock(&m_mutex);
        if (objectsOf(client) >= ObjectsPerClient) {
            m_connection.send(message.createErrorReply(
                QDBusError::errorString(QDBusError::LimitsExceeded),
                QStringLiteral("a client may hold %1 objects at a time; release some first")
                    .arg(ObjectsPerClient)));
            return;
        }
    }
    ++m_nextNumber;
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("bus %1").arg(m_nextNumber - 1));
    auto *object = new BusObject(m_connection, path, client, this);
    object->moveToThread(thread);
    connect(thread, &QThread::finished, object, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, thread] {
        if (m_closing.removeAll(thread) > 0 && m_closing.isEmpty()) createWaiting();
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

void Server::createWaiting()
{
    m_closingLimit.stop();
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &[message, run] : waiting)
        create(message, run);
}

void Server::clientGone(const QString &client)
{
    QMutexLocker lock(&m_mutex);
    for (BusObject *object : std::as_const(m_objects)) {
        if (object->owner() != client) continue;
        QMetaObject::invokeMethod(object, &BusObject::release, Qt::QueuedConnection);
        m_closing << object->thread();
        if (!m_closingLimit.isActive()) m_closingLimit.start();
    }
    if (objectsOf(client) == 0) m_watcher.removeWatchedService(client);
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
            if (objectsOf(client) == 0) m_watcher.removeWatchedService(client);
        },
        Qt::QueuedConnection);
}

bool Server::shutdown(int waitMs)
{
    {
        QMutexLocker lock(&m_mutex);
        for (BusObject *object : std::as_const(m_objects))
            QMetaObject::invokeMethod(object, &BusObject::release, Qt::QueuedConnection);
    }
    QDeadlineTimer deadline(waitMs);
    bool ended = true;
    for (const QPointer<QThread> &thread : std::as_const(m_threads))
        if (thread && !thread->wait(deadline)) ended = false;
    return ended;
}

} // namespace buslinkd
