/*
 * Takes the messages of one bus connection, makes a BusObject on its own thread for a granted
 * Create or Exchange, and queues later calls to the object at their path. Making one takes two
 * steps: the bus is asked for the caller's user, and the callback checks the caps and builds the
 * object. The objects' threads share m_objects under m_mutex; the watch set, the counts and the
 * thread list belong to the main thread and have no lock. An object leaves m_objects through
 * forget but is counted until its thread finishes.
 */
#include "Server.h"

#include "BusConnection.h"
#include "BusObject.h"
#include "Introspection.h"
#include "ObjectRouter.h"
#include "TypeLibrary.h"
#include "WireMessage.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <algorithm>

Q_LOGGING_CATEGORY(lcServer, "buslink.server", QtWarningMsg)

namespace buslinkd {

namespace {
const QString IntrospectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");

// Object numbers in the order they were made.
bool byNumber(const QString &a, const QString &b)
{
    // The names are decimal numbers without leading zeros, so the shorter one is the smaller: 9
    // comes before 10, which plain text order would reverse.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

Message busCall(const char *member)
{
    return Message::adopt(
        dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, member));
}

Message busCall(const char *member, const QString &argument)
{
    Message m = busCall(member);
    // The buffer has a name so that it lives until the append has copied the text into the
    // message.
    const QByteArray utf8 = argument.toUtf8();
    const char *text = utf8.constData();
    if (m) dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    return m;
}

// RemoveMatch has to carry the same rule as AddMatch for the bus to find it, so watch and unwatch
// both build it here. The arg0 filter limits the signals to this one client.
QString departureRule(const QString &client)
{
    return QStringLiteral("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                          "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='%1'")
        .arg(client);
}

// The paths above the factory: each shows the next one and nothing else.
std::optional<QString> childOnTheWay(const QString &path)
{
    // For / the answer is org, and for /org it is tqv318. /or passes this first test but fails the
    // second, where the stem ends in a slash; the factory's own path fails there too.
    if (!FactoryPath.startsWith(path)) return std::nullopt;
    const QString stem = path.endsWith(u'/') ? path : path + u'/';
    if (!FactoryPath.startsWith(stem)) return std::nullopt;
    return FactoryPath.mid(stem.size()).section(u'/', 0, 0);
}

bool isIntrospect(DBusMessage *m)
{
    return dbus_message_has_member(m, "Introspect") && dbus_message_has_signature(m, "") &&
           (!dbus_message_get_interface(m) ||
            dbus_message_has_interface(m, DBUS_INTERFACE_INTROSPECTABLE));
}

// The answer to a call on a path that has only the standard interfaces.
Message standardOnly(DBusMessage *m, const QString &path, const QStringList &children)
{
    if (isIntrospect(m)) return wire::reply(m, {pathDocument(children)});
    const QString iface = wire::interface(m);
    // Without an interface, or with the introspection one, it is the method that is unknown; any
    // other interface is itself reported as unknown.
    if (iface.isEmpty() || iface == IntrospectableInterface)
        return wire::errorReply(
            m, errors::UnknownMethod,
            QStringLiteral("No such method '%1' in interface '%2' at object path '%3' "
                           "(signature '%4')")
                .arg(wire::member(m), iface, path, wire::signature(m)));
    return wire::errorReply(
        m, errors::UnknownInterface,
        QStringLiteral("No such interface '%1' at object path '%2'").arg(iface, path));
}
} // namespace

// The router's constructor only stores the pointer, so it can be given this while later members
// are still to be constructed.
Server::Server(BusConnection &connection, ObjectCaps caps)
    : m_connection(connection), m_caps(caps), m_router(std::make_unique<ObjectRouter>(this))
{
}

Server::~Server()
{
    // The handler captures this, so it is taken out before the members it uses are destroyed.
    m_connection.setHandler({});
}

bool Server::start(QString *error)
{
    // The handler is in place before the name is requested, because clients may call as soon as
    // the bus grants it.
    m_connection.setHandler([this](const Message &m) { handle(m); });
    m_serving = true;
    Error e;
    // DO_NOT_QUEUE makes the bus refuse at once when another process owns the name, instead of
    // putting this one in line for it. Such a refusal is a normal reply and leaves the error
    // unset, which is how the two texts below are told apart.
    const int result = dbus_bus_request_name(m_connection.raw(), ServiceName.toUtf8().constData(),
                                             DBUS_NAME_FLAG_DO_NOT_QUEUE, e.get());
    if (result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) return true;
    *error = e.isSet() ? QStringLiteral("cannot take the name %1: %2")
                             .arg(ServiceName, QString::fromUtf8(e.message()))
                       : QStringLiteral("the name %1 is taken: another buslink server runs on this "
                                        "bus")
                             .arg(ServiceName);
    return false;
}

void Server::handle(const Message &message)
{
    DBusMessage *m = message.get();
    const int type = dbus_message_get_type(m);
    // Read by an object's thread: calls to the objects are routed there, all else comes here.
    if (!m_connection.onOwnThread()) {
        static const QByteArray node = ObjectsNode.toUtf8();
        const char *p = dbus_message_get_path(m);
        if (type == DBUS_MESSAGE_TYPE_METHOD_CALL && p &&
            qstrncmp(p, node.constData(), node.size()) == 0) {
            // The comparison above works on raw bytes, so a message for an unrelated path costs no
            // conversion. It also lets through a sibling such as clsZelbusControlX, which the
            // exact test here turns away to the main thread.
            const QString path = QString::fromUtf8(p);
            if (path == ObjectsNode || path.startsWith(ObjectPathPrefix))
                return m_router->route(message, path);
        }
        // The lambda holds its own Message, since the caller's reference may be gone when the main
        // thread gets to it. There handle runs again from the top and takes the full dispatch
        // below.
        QMetaObject::invokeMethod(
            this, [this, message] { handle(message); }, Qt::QueuedConnection);
        return;
    }
    if (type == DBUS_MESSAGE_TYPE_SIGNAL) {
        // The bus fills in the sender of each message itself, so this test tells its own signal
        // from one of the same name emitted by a client.
        if (dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged") &&
            dbus_message_has_sender(m, DBUS_SERVICE_DBUS))
            nameOwnerChanged(message);
        return;
    }
    if (type != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
    const QString path = wire::path(m);
    if (path == FactoryPath) return factoryCall(message);
    if (path == ObjectsNode || path.startsWith(ObjectPathPrefix))
        return m_router->route(message, path);
    if (!wire::wantsReply(m)) return;
    if (const auto child = childOnTheWay(path))
        m_connection.send(standardOnly(m, path, {*child}));
    else
        m_connection.send(wire::errorReply(m, errors::UnknownObject,
                                           QStringLiteral("No such object path '%1'").arg(path)));
}

// Checks interface, member and signature in that order against the type library, so that each
// mismatch gets its own error name, and only then runs the method.
void Server::factoryCall(const Message &message)
{
    DBusMessage *m = message.get();
    const InterfaceInfo &iface = factoryInterface();
    const QString interface = wire::interface(m);
    auto fail = [&](const char *name, const QString &text) {
        if (wire::wantsReply(m)) m_connection.send(wire::errorReply(m, name, text));
    };
    // Without an interface only Introspect is taken here; other members go on and are looked up in
    // the factory's interface.
    if (interface == IntrospectableInterface || (interface.isEmpty() && isIntrospect(m))) {
        if (!wire::wantsReply(m)) return;
        // The mid() drops the factory path and the slash after it, which leaves clsZelbusControl
        // as the one child shown.
        if (isIntrospect(m))
            m_connection.send(wire::reply(
                m, {objectDocument(iface.xml, {ObjectsNode.mid(FactoryPath.size() + 1)})}));
        else
            m_connection.send(standardOnly(m, FactoryPath, {}));
        return;
    }
    if (!interface.isEmpty() && interface != iface.name)
        return fail(errors::UnknownInterface,
                    QStringLiteral("No such interface '%1' at %2").arg(interface, FactoryPath));
    const QString member = wire::member(m);
    const auto method = iface.methods.constFind(member);
    if (method == iface.methods.cend())
        return fail(errors::UnknownMethod, QStringLiteral("No such method '%1' in interface '%2'")
                                               .arg(member, iface.name));
    const QString signature = wire::signature(m);
    if (signature != method->inSignature())
        return fail(errors::InvalidArgs, QStringLiteral("%1 takes arguments (%2), got (%3)")
                                             .arg(method->name, method->inSignature(), signature));
    // An object is owned by its creator's bus name, so a call without a sender could neither own
    // one nor list any.
    if (!dbus_message_get_sender(m))
        return fail(errors::AccessDenied, QStringLiteral("a caller without a bus name"));

    if (method->name == u"Create") {
        createFor(message, &BusObject::start);
    } else if (method->name == u"Exchange") {
        createFor(message, &BusObject::exchange);
    } else {
        // Whatever method is left is answered with the caller's paths, so one added to the
        // interface file needs its own branch above.
        QStringList paths;
        for (const QString &node : nodesOf(wire::sender(m)))
            paths << ObjectPathPrefix + node;
        m_connection.send(wire::pathsReply(m, paths));
    }
}

// Scans the whole table under the lock and sorts after releasing it; the hash itself has no order
// to rely on.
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

// Returns true once the call is queued or refused, and false only for an introspection by the
// owner. The lock is held from the look-up until the object has been used for the last time, so
// that forget, called on an object's thread, cannot take the object out in between. Each refusal
// drops the lock before it sends.
bool Server::deliver(const Message &message, const QString &path, bool introspection)
{
    DBusMessage *m = message.get();
    auto answer = [&](const char *name, const QString &text) {
        if (wire::wantsReply(m)) m_connection.send(wire::errorReply(m, name, text));
        return true;
    };
    QMutexLocker lock(&m_mutex);
    BusObject *object = m_objects.value(path);
    // Another client learns nothing, not even that the object exists.
    if (!object || !dbus_message_has_sender(m, object->ownerName())) {
        lock.unlock();
        return answer(errors::UnknownObject, QStringLiteral("No such object path '%1'").arg(path));
    }
    // Introspection never enters the object's queue, so a busy object does not delay it.
    if (introspection) return false;
    // A call with a text no member takes is answered here, not held in a busy object's queue.
    const wire::Extent extent = wire::measure(m);
    const qsizetype text = extent.longestText;
    // A text of exactly MaxText characters still passes.
    if (text > wire::MaxText) {
        lock.unlock();
        return answer(errors::InvalidArgs,
                      QStringLiteral("%1: a text of %2 characters is more than the %3 a text may "
                                     "have")
                          .arg(wire::member(m))
                          .arg(text)
                          .arg(wire::MaxText));
    }
    if (extent.bytes > wire::MaxCallBytes) {
        lock.unlock();
        return answer(errors::LimitsExceeded,
                      QStringLiteral("%1: a call carrying %2 bytes is more than the %3 a call may "
                                     "carry")
                          .arg(wire::member(m))
                          .arg(extent.bytes)
                          .arg(wire::MaxCallBytes));
    }
    // A Sleep, or a wait that processes nothing, would hold the Release back.
    if (dbus_message_has_member(m, "Release") &&
        !dbus_message_has_interface(m, DBUS_INTERFACE_PROPERTIES))
        object->requestStop();
    // The size goes along because the queue is bounded by bytes as well as by calls: Laden reports
    // the first limit, Full the second. Gone is answered below just like a path that does not
    // exist.
    const BusObject::Queued queued = object->enqueue(message, extent.bytes);
    // The object's thread reads the next calls itself, while it is free to.
    if (queued == BusObject::Queued::Yes && m_connection.onOwnThread()) object->lendReading();
    // From here on only the path and the result are needed, not the object.
    lock.unlock();
    if (queued == BusObject::Queued::Full)
        return answer(errors::LimitsExceeded,
                      QStringLiteral("%1 calls already wait for %2; wait for their answers first")
                          .arg(BusObject::MaxQueued)
                          .arg(path));
    if (queued == BusObject::Queued::Laden)
        return answer(errors::LimitsExceeded,
                      QStringLiteral("calls carrying %1 bytes already wait for %2; wait for their "
                                     "answers first")
                          .arg(BusObject::MaxQueuedBytes)
                          .arg(path));
    if (queued == BusObject::Queued::Gone)
        return answer(errors::UnknownObject, QStringLiteral("No such object path '%1'").arg(path));
    return true;
}

// Returns at once; the caller is answered later, from what the callback starts. The callback
// therefore keeps the message by value, and other calls may be handled before the object exists.
void Server::createFor(const Message &message, Run run)
{
    const QString client = wire::sender(message.get());
    const bool sent = m_connection.call(
        busCall("GetConnectionUnixUser", client), [this, message, run](const Message &reply) {
            dbus_uint32_t user = 0;
            // No user: the caller has gone already.
            if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
                dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &user,
                                      DBUS_TYPE_INVALID))
                create(message, run, user);
        });
    if (!sent) qCWarning(lcServer) << "cannot ask the bus for the user of" << client;
}

void Server::refuse(const Message &message, const char *name, const QString &text)
{
    m_connection.send(wire::errorReply(message.get(), name, text));
}

// All limits are checked before any count changes, so a refusal has nothing to undo. It does not
// use up the number either: the next object made gets the path worked out here.
void Server::create(const Message &message, Run run, uint user)
{
    const QString client = wire::sender(message.get());
    const QString path = ObjectPathPrefix + QString::number(m_nextNumber);
    {
        // This cap counts the objects still on the bus: with 64 held, the next is refused. One
        // that forget has removed no longer counts here, though it does in the two checks below
        // until its thread ends.
        QMutexLocker lock(&m_mutex);
        if (objectsOf(client) >= ObjectsPerClient)
            return refuse(message, errors::LimitsExceeded,
                          QStringLiteral("a client may hold %1 objects at a time; release some "
                                         "first")
                              .arg(ObjectsPerClient));
    }
    // Objects that are still closing count: a client cannot get round the caps by reconnecting.
    if (m_liveOfUser.value(user) >= m_caps.perUser)
        return refuse(message, errors::LimitsExceeded,
                      QStringLiteral("the objects of one user are limited to %1 at a "
                                     "time; release some first")
                          .arg(m_caps.perUser));
    if (m_live >= m_caps.overall)
        return refuse(message, errors::LimitsExceeded,
                      QStringLiteral("the server carries at most %1 objects at a time; try later")
                          .arg(m_caps.overall));
    ++m_nextNumber;
    ++m_live;
    ++m_liveOfUser[user];
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("bus %1").arg(m_nextNumber - 1));
    auto *object = new BusObject(m_connection, path, client, this);
    object->moveToThread(thread);
    // The object lives in the thread that ends, so its deferred deletion is carried out there as
    // the thread finishes. The thread object itself belongs to the main thread and is deleted by
    // that thread's event loop.
    connect(thread, &QThread::finished, object, &QObject::deleteLater);
    // With this as context the lambda is queued to the main thread, which is why the counts need
    // no lock. A user's entry goes away at zero, so the hash holds only users with live objects.
    connect(thread, &QThread::finished, this, [this, user] {
        --m_live;
        if (--m_liveOfUser[user] <= 0) m_liveOfUser.remove(user);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    bool first = false;
    {
        // The count is taken before the insert and under the same lock; taken afterwards it would
        // include the new object and never be zero.
        QMutexLocker lock(&m_mutex);
        first = objectsOf(client) == 0;
        m_objects.insert(path, object);
    }
    // Threads that were deleted have become null pointers; without this the list would grow with
    // each object made.
    m_threads.removeAll(nullptr);
    m_threads << thread;
    if (first) watch(client);
    thread->start();
    // The call waits in the new thread's event queue until its loop runs. Called directly, the
    // object's code would run on the main thread and hold up all other clients.
    QMetaObject::invokeMethod(
        object, [object, message, run] { (object->*run)(message); }, Qt::QueuedConnection);
}

void Server::watch(const QString &client)
{
    // When a client drops its last object and makes another at once, the unwatch queued by forget
    // may not have run yet. The rule is then still in place; adding it again would leave one
    // behind, as a RemoveMatch takes away a single rule.
    if (m_watched.contains(client)) return;
    m_watched.insert(client);
    Message rule = busCall("AddMatch", departureRule(client));
    dbus_message_set_no_reply(rule.get(), TRUE);
    m_connection.send(rule);
    // The client may have gone before the rule was in place: ask once, without waiting. The bus
    // answers in order, so the answer comes after the rule holds.
    m_connection.call(busCall("NameHasOwner", client), [this, client](const Message &reply) {
        // Starts as TRUE and is changed only by a proper return, so an error reply does not
        // release the objects of a client that is still there.
        dbus_bool_t has = TRUE;
        if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
            dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_BOOLEAN, &has,
                                  DBUS_TYPE_INVALID) &&
            !has)
            clientGone(client);
    });
}

void Server::unwatch(const QString &client)
{
    // Both clientGone and the task queued by forget can come here for the same client; the second
    // finds nothing to remove and sends nothing.
    if (!m_watched.remove(client)) return;
    Message rule = busCall("RemoveMatch", departureRule(client));
    dbus_message_set_no_reply(rule.get(), TRUE);
    m_connection.send(rule);
}

void Server::nameOwnerChanged(const Message &signal)
{
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (!dbus_message_get_args(signal.get(), nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                               &before, DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID))
        return;
    const QString client = QString::fromUtf8(name);
    // The third argument is the new owner. When it is empty the name has no owner any more, which
    // for a client's unique name means that its connection has closed.
    if (*after == '\0' && m_watched.contains(client)) clientGone(client);
}

// The objects stay in the table until they call forget, so none is true here only if the client
// had no object left. Otherwise the watch is dropped later, by the task that forget queues.
void Server::clientGone(const QString &client)
{
    bool none = false;
    {
        QMutexLocker lock(&m_mutex);
        for (BusObject *object : std::as_const(m_objects)) {
            if (object->owner() != client) continue;
            // Called directly from this thread, because the release queued next cannot run before
            // the object's current call returns.
            object->requestStop();
            QMetaObject::invokeMethod(object, &BusObject::release, Qt::QueuedConnection);
        }
        none = objectsOf(client) == 0;
    }
    // Objects are made on this thread only, so none can appear in between.
    if (none) unwatch(client);
}

int Server::objectsOf(const QString &client) const
{
    return int(std::count_if(m_objects.cbegin(), m_objects.cend(),
                             [&](const BusObject *o) { return o->owner() == client; }));
}

// Called on the object's thread. A path that is no longer in the table gives a null pointer and
// ends the call, so a second forget has no effect.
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
            if (none) unwatch(client);
        },
        Qt::QueuedConnection);
}

// Tells all objects to stop before it waits for the first, so that they close side by side and not
// one after the other.
bool Server::shutdown(int waitMs)
{
    {
        QMutexLocker lock(&m_mutex);
        for (BusObject *object : std::as_const(m_objects)) {
            object->requestStop();
            QMetaObject::invokeMethod(object, &BusObject::release, Qt::QueuedConnection);
        }
    }
    // One deadline is shared by all threads: with waitMs at 3000 and a first thread that takes
    // 2000 ms, the rest have 1000 ms between them. Once it has passed, each further wait only
    // checks whether its thread has ended.
    QDeadlineTimer deadline(waitMs);
    bool ended = true;
    for (const QPointer<QThread> &thread : std::as_const(m_threads))
        if (thread && !thread->wait(deadline)) ended = false;
    return ended;
}

} // namespace buslinkd
