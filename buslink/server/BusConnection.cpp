#include "BusConnection.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <climits>

Q_LOGGING_CATEGORY(lcBusConnection, "buslink.server.connection", QtWarningMsg)

namespace buslinkd {

namespace {
BusConnection *self(void *data)
{
    return static_cast<BusConnection *>(data);
}

bool onOwnThread(const QObject *o)
{
    return QThread::currentThread() == o->thread();
}

void replied(DBusPendingCall *pending, void *data)
{
    const Message reply = Message::adopt(dbus_pending_call_steal_reply(pending));
    dbus_pending_call_unref(pending);
    if (reply) (*static_cast<BusConnection::ReplyHandler *>(data))(reply);
}

void dropHandler(void *data)
{
    delete static_cast<BusConnection::ReplyHandler *>(data);
}
} // namespace

std::unique_ptr<BusConnection> BusConnection::open(Bus bus, QString *error)
{
    // Before any other libdbus call: the objects' threads send on the connection.
    if (!dbus_threads_init_default()) {
        *error = QStringLiteral("libdbus cannot set up its locks");
        return {};
    }
    Error e;
    DBusConnection *c =
        dbus_bus_get_private(bus == Bus::System ? DBUS_BUS_SYSTEM : DBUS_BUS_SESSION, e.get());
    if (!c) {
        *error = QString::fromUtf8(e.isSet() ? e.message() : "no connection");
        return {};
    }
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    // Calls waiting in the objects' queues stay counted as received; once the count passes the
    // limit libdbus would stop reading, and every client would wait. The queues bound them.
    dbus_connection_set_max_received_size(c, LONG_MAX);
    std::unique_ptr<BusConnection> connection(new BusConnection(c));
    connection->install();
    return connection;
}

BusConnection::BusConnection(DBusConnection *connection) : m_connection(connection) {}

BusConnection::~BusConnection()
{
    // The last replies go out before the socket closes.
    if (dbus_connection_get_is_connected(m_connection)) dbus_connection_flush(m_connection);
    dbus_connection_remove_filter(m_connection, &BusConnection::filter, this);
    dbus_connection_set_dispatch_status_function(m_connection, nullptr, nullptr, nullptr);
    dbus_connection_close(m_connection);
    dbus_connection_set_watch_functions(m_connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_set_timeout_functions(m_connection, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    dbus_connection_unref(m_connection);
    qDeleteAll(m_watches);
    qDeleteAll(m_timeouts);
}

void BusConnection::install()
{
    dbus_connection_add_filter(m_connection, &BusConnection::filter, this, nullptr);
    dbus_connection_set_watch_functions(m_connection, &BusConnection::addWatch,
                                        &BusConnection::removeWatch, &BusConnection::toggleWatch,
                                        this, nullptr);
    dbus_connection_set_timeout_functions(m_connection, &BusConnection::addTimeout,
                                          &BusConnection::removeTimeout,
                                          &BusConnection::toggleTimeout, this, nullptr);
    dbus_connection_set_dispatch_status_function(m_connection, &BusConnection::dispatchStatus,
                                                 this, nullptr);
    // What arrived with the hello's reply.
    scheduleDispatch();
}

bool BusConnection::send(const Message &message) const
{
    return dbus_connection_send(m_connection, message.get(), nullptr);
}

bool BusConnection::call(const Message &message, ReplyHandler done)
{
    DBusPendingCall *pending = nullptr;
    if (!dbus_connection_send_with_reply(m_connection, message.get(), &pending,
                                         DBUS_TIMEOUT_USE_DEFAULT) ||
        !pending)
        return false;
    if (!dbus_pending_call_set_notify(pending, replied, new ReplyHandler(std::move(done)),
                                      dropHandler)) {
        dbus_pending_call_cancel(pending);
        dbus_pending_call_unref(pending);
        return false;
    }
    return true;
}

void BusConnection::dispatchAll()
{
    m_dispatchPosted = false;
    while (dbus_connection_dispatch(m_connection) == DBUS_DISPATCH_DATA_REMAINS) {
    }
}

void BusConnection::scheduleDispatch()
{
    if (m_dispatchPosted.exchange(true)) return;
    QMetaObject::invokeMethod(this, &BusConnection::dispatchAll, Qt::QueuedConnection);
}

void BusConnection::flushPending()
{
    // A thread that sent while this one held the connection's input queued its message only.
    if (dbus_connection_has_messages_to_send(m_connection))
        dbus_connection_read_write(m_connection, 0);
}

void BusConnection::watchReady(DBusWatch *watch, unsigned int flags)
{
    if (!m_watches.contains(watch)) return;
    m_handling = true;
    if (!dbus_watch_handle(watch, flags)) qCWarning(lcBusConnection) << "out of memory";
    m_handling = false;
    flushPending();
    dispatchAll();
}

void BusConnection::watchAdded(DBusWatch *watch, bool enabled)
{
    const unsigned int flags = dbus_watch_get_flags(watch);
    const auto type =
        flags & DBUS_WATCH_READABLE ? QSocketNotifier::Read : QSocketNotifier::Write;
    auto *notifier = new QSocketNotifier(dbus_watch_get_unix_fd(watch), type, this);
    notifier->setEnabled(enabled);
    const unsigned int on = type == QSocketNotifier::Read ? DBUS_WATCH_READABLE
                                                          : DBUS_WATCH_WRITABLE;
    connect(notifier, &QSocketNotifier::activated, this,
            [this, watch, on] { watchReady(watch, on); });
    delete m_watches.value(watch);
    m_watches.insert(watch, notifier);
}

void BusConnection::watchEnabled(DBusWatch *watch, bool enabled)
{
    if (QSocketNotifier *n = m_watches.value(watch)) n->setEnabled(enabled);
}

void BusConnection::watchRemoved(DBusWatch *watch)
{
    // Removed from inside its own notifier's signal, perhaps.
    if (QSocketNotifier *n = m_watches.take(watch)) {
        n->setEnabled(false);
        n->deleteLater();
    }
}

void BusConnection::timeoutAdded(DBusTimeout *timeout, bool enabled, int interval)
{
    QTimer *timer = m_timeouts.value(timeout);
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, timeout] {
            if (!m_timeouts.contains(timeout)) return;
            dbus_timeout_handle(timeout);
            dispatchAll();
        });
        m_timeouts.insert(timeout, timer);
    }
    timer->setInterval(interval);
    if (enabled)
        timer->start();
    else
        timer->stop();
}

void BusConnection::timeoutRemoved(DBusTimeout *timeout)
{
    if (QTimer *t = m_timeouts.take(timeout)) {
        t->stop();
        t->deleteLater();
    }
}

// libdbus calls these on whichever thread changed the connection. What they read of the watch or
// timeout is read there, while it surely exists; the change itself is made on the own thread.
dbus_bool_t BusConnection::addWatch(DBusWatch *watch, void *data)
{
    BusConnection *c = self(data);
    const bool enabled = dbus_watch_get_enabled(watch);
    if (onOwnThread(c))
        c->watchAdded(watch, enabled);
    else
        QMetaObject::invokeMethod(
            c, [c, watch, enabled] { c->watchAdded(watch, enabled); }, Qt::QueuedConnection);
    return TRUE;
}

void BusConnection::removeWatch(DBusWatch *watch, void *data)
{
    BusConnection *c = self(data);
    if (onOwnThread(c))
        c->watchRemoved(watch);
    else
        QMetaObject::invokeMethod(
            c, [c, watch] { c->watchRemoved(watch); }, Qt::QueuedConnection);
}

void BusConnection::toggleWatch(DBusWatch *watch, void *data)
{
    BusConnection *c = self(data);
    const bool enabled = dbus_watch_get_enabled(watch);
    if (onOwnThread(c))
        c->watchEnabled(watch, enabled);
    else
        QMetaObject::invokeMethod(
            c, [c, watch, enabled] { c->watchEnabled(watch, enabled); }, Qt::QueuedConnection);
}

dbus_bool_t BusConnection::addTimeout(DBusTimeout *timeout, void *data)
{
    BusConnection *c = self(data);
    const bool enabled = dbus_timeout_get_enabled(timeout);
    const int interval = dbus_timeout_get_interval(timeout);
    if (onOwnThread(c))
        c->timeoutAdded(timeout, enabled, interval);
    else
        QMetaObject::invokeMethod(
            c, [=] { c->timeoutAdded(timeout, enabled, interval); }, Qt::QueuedConnection);
    return TRUE;
}

void BusConnection::removeTimeout(DBusTimeout *timeout, void *data)
{
    BusConnection *c = self(data);
    if (onOwnThread(c))
        c->timeoutRemoved(timeout);
    else
        QMetaObject::invokeMethod(
            c, [c, timeout] { c->timeoutRemoved(timeout); }, Qt::QueuedConnection);
}

void BusConnection::toggleTimeout(DBusTimeout *timeout, void *data)
{
    addTimeout(timeout, data);
}

void BusConnection::dispatchStatus(DBusConnection *, DBusDispatchStatus status, void *data)
{
    BusConnection *c = self(data);
    if (status != DBUS_DISPATCH_DATA_REMAINS) return;
    if (!onOwnThread(c) || !c->m_handling) c->scheduleDispatch();
}

DBusHandlerResult BusConnection::filter(DBusConnection *, DBusMessage *message, void *data)
{
    BusConnection *c = self(data);
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
        emit c->disconnected();
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (c->m_handler) c->m_handler(Message::ref(message));
    return DBUS_HANDLER_RESULT_HANDLED;
}

} // namespace buslinkd
