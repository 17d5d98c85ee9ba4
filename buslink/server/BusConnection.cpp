/*
 * Ties libdbus to a Qt event loop: open connects, install registers the callbacks, and these keep
 * one notifier per watch and one timer per timeout. A ready socket leads through watchReady or
 * readLent into libdbus, which reads or writes; dispatching then runs filter, which passes
 * messages to the handler on the dispatching thread. m_watches, m_timeouts and the notifiers in
 * them belong to the connection's own thread, so callbacks on other threads post their changes to
 * it. m_lentTo names the notifier that reads in place of the own one, and it changes by
 * compare-exchange because two threads compete for it.
 */
#include "BusConnection.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <climits>

Q_LOGGING_CATEGORY(lcBusConnection, "buslink.server.connection", QtWarningMsg)

namespace buslinkd {

namespace {
// In a watch's handling, which dispatches when it is done.
thread_local bool t_handling = false;

BusConnection *self(void *data)
{
    return static_cast<BusConnection *>(data);
}

bool isOwnThread(const QObject *o)
{
    return QThread::currentThread() == o->thread();
}

// Created by call and handed to libdbus as the notification's data; dropHandler frees it.
struct Pending
{
    BusConnection *connection;
    BusConnection::ReplyHandler done;
};

void replied(DBusPendingCall *pending, void *data)
{
    // Stealing passes the reply's reference to the caller, so it is adopted without taking
    // another.
    const Message reply = Message::adopt(dbus_pending_call_steal_reply(pending));
    // Drops the reference that call received from libdbus and left in place for this moment.
    dbus_pending_call_unref(pending);
    if (!reply) return;
    // The data goes when the pending call does, so the queued call below carries copies of the
    // handler and the reply.
    auto *p = static_cast<Pending *>(data);
    // Read on a thread the reading was lent to: the reply belongs to the connection's thread.
    if (p->connection->onOwnThread())
        p->done(reply);
    else
        QMetaObject::invokeMethod(
            p->connection, [done = p->done, reply] { done(reply); }, Qt::QueuedConnection);
}

// libdbus runs this when it frees the notification's data, whether the reply came or not.
void dropHandler(void *data)
{
    delete static_cast<Pending *>(data);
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
    // A private connection is shared with no other user of libdbus in the process, which is what
    // allows the destructor to close it.
    DBusConnection *c =
        dbus_bus_get_private(bus == Bus::System ? DBUS_BUS_SYSTEM : DBUS_BUS_SESSION, e.get());
    if (!c) {
        *error = QString::fromUtf8(e.isSet() ? e.message() : "no connection");
        return {};
    }
    // A connection from dbus_bus_get_private ends the process when the bus goes, unless told
    // otherwise; here filter emits disconnected instead.
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    // Calls waiting in the objects' queues stay counted as received; once the count passes the
    // limit libdbus would stop reading, and every client would wait. The queues bound them.
    dbus_connection_set_max_received_size(c, LONG_MAX);
    std::unique_ptr<BusConnection> connection(new BusConnection(c));
    connection->install();
    return connection;
}

BusConnection::BusConnection(DBusConnection *connection) : m_connection(connection) {}

// The order matters: with the filter and the status function gone first, closing can neither reach
// the handler nor schedule a dispatch. The watch and timeout functions stay until after the close,
// so that libdbus can still report removals while the notifiers exist.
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
    // What the remove callbacks left in the maps, deleted only after the last use of the
    // connection.
    qDeleteAll(m_watches);
    qDeleteAll(m_timeouts);
}

void BusConnection::install()
{
    dbus_connection_add_filter(m_connection, &BusConnection::filter, this, nullptr);
    // libdbus calls addWatch at once for the watches it already has, so the notifiers for the open
    // socket exist when this returns. The same holds for timeouts below.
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
    // On a closed connection libdbus returns true but leaves `pending` null, so both are checked.
    if (!dbus_connection_send_with_reply(m_connection, message.get(), &pending,
                                         DBUS_TIMEOUT_USE_DEFAULT) ||
        !pending)
        return false;
    if (!dbus_pending_call_set_notify(pending, replied, new Pending{this, std::move(done)},
                                      dropHandler)) {
        // Without a notification nobody would collect the reply, so the wait is cancelled and the
        // reference dropped here.
        dbus_pending_call_cancel(pending);
        dbus_pending_call_unref(pending);
        return false;
    }
    // The reference to `pending` is kept on purpose; replied drops it.
    return true;
}

void BusConnection::dispatchAll()
{
    // Cleared before the loop, so that a request made while it runs posts a new event instead of
    // being lost.
    m_dispatchPosted = false;
    while (dbus_connection_dispatch(m_connection) == DBUS_DISPATCH_DATA_REMAINS) {
    }
}

void BusConnection::scheduleDispatch()
{
    // Of two threads that get here together, one reads false and posts the event; the other reads
    // true and leaves, as that event serves both.
    if (m_dispatchPosted.exchange(true)) return;
    QMetaObject::invokeMethod(this, &BusConnection::dispatchAll, Qt::QueuedConnection);
}

void BusConnection::flushPending()
{
    // A thread that sent while this one held the connection's input queued its message only.
    if (dbus_connection_has_messages_to_send(m_connection))
        dbus_connection_read_write(m_connection, 0);
}

bool BusConnection::onOwnThread() const
{
    return isOwnThread(this);
}

void BusConnection::watchReady(DBusWatch *watch, unsigned int flags)
{
    // The notifier outlives its watch until deleteLater takes effect, so the pointer is looked up
    // before libdbus may use it.
    if (!m_watches.contains(watch)) return;
    if (watch == m_readWatch && m_lentTo.load()) return; // another thread reads
    // libdbus reports new data through dispatchStatus during the call; the flag keeps that from
    // posting an event for what dispatchAll does below.
    t_handling = true;
    if (!dbus_watch_handle(watch, flags)) qCWarning(lcBusConnection) << "out of memory";
    t_handling = false;
    flushPending();
    dispatchAll();
}

QSocketNotifier *BusConnection::newReader(QObject *parent)
{
    if (!m_readWatch) return nullptr;
    auto *reader =
        new QSocketNotifier(dbus_watch_get_unix_fd(m_readWatch), QSocketNotifier::Read, parent);
    reader->setEnabled(false);
    // With the reader as context, readLent runs on the reader's thread.
    connect(reader, &QSocketNotifier::activated, reader, [this, reader] { readLent(reader); });
    return reader;
}

void BusConnection::lend(QSocketNotifier *reader, const std::atomic<bool> &blocked)
{
    QSocketNotifier *none = nullptr;
    // Succeeds only while nobody holds the reading, so a second lend changes nothing.
    if (!reader || !m_lentTo.compare_exchange_strong(none, reader)) return;
    // The reader's thread sets `blocked` before it gives back: one of the two sees the other.
    if (blocked.load()) {
        QSocketNotifier *lent = reader;
        // Compared again because giveBack may have cleared it meanwhile. The own notifier is still
        // as it was, so reading simply goes on here.
        m_lentTo.compare_exchange_strong(lent, nullptr);
        return;
    }
    if (QSocketNotifier *own = m_watches.value(m_readWatch)) own->setEnabled(false);
    // A notifier may only be enabled on its own thread, hence the event. The reading may have been
    // given back before it runs, so the holder is checked again.
    QMetaObject::invokeMethod(
        reader,
        [this, reader] {
            if (m_lentTo.load() == reader) reader->setEnabled(true);
        },
        Qt::QueuedConnection);
}

void BusConnection::giveBack(QSocketNotifier *reader)
{
    QSocketNotifier *lent = reader;
    // Lets only the current holder give back; for another reader, or a second time, this does
    // nothing.
    if (!reader || !m_lentTo.compare_exchange_strong(lent, nullptr)) return;
    reader->setEnabled(false);
    QMetaObject::invokeMethod(this, &BusConnection::resumeReading, Qt::QueuedConnection);
}

void BusConnection::resumeReading()
{
    // Lent again before this event ran: the own notifier must stay off.
    if (m_lentTo.load()) return;
    if (QSocketNotifier *own = m_watches.value(m_readWatch))
        own->setEnabled(dbus_watch_get_enabled(m_readWatch));
    // The reader may have left messages that were read but not yet dispatched.
    dispatchAll();
}

void BusConnection::readLent(QSocketNotifier *reader)
{
    // An activation can still arrive after the reading was given back.
    if (m_lentTo.load() != reader) {
        reader->setEnabled(false);
        return;
    }
    t_handling = true;
    if (!dbus_watch_handle(m_readWatch, DBUS_WATCH_READABLE))
        qCWarning(lcBusConnection) << "out of memory";
    t_handling = false;
    // A closed connection closes its socket: the reader must not watch it any more.
    if (!dbus_connection_get_is_connected(m_connection)) giveBack(reader);
    flushPending();
    // Dispatched here and not through dispatchAll, so that m_dispatchPosted keeps describing the
    // own thread's event alone.
    while (dbus_connection_dispatch(m_connection) == DBUS_DISPATCH_DATA_REMAINS) {
    }
}

void BusConnection::watchAdded(DBusWatch *watch, bool enabled, unsigned int flags, int fd)
{
    const auto type =
        flags & DBUS_WATCH_READABLE ? QSocketNotifier::Read : QSocketNotifier::Write;
    auto *notifier = new QSocketNotifier(fd, type, this);
    if (type == QSocketNotifier::Read) m_readWatch = watch;
    // While the reading is lent, a new read notifier starts disabled; resumeReading enables it
    // later.
    notifier->setEnabled(enabled && !(type == QSocketNotifier::Read && m_lentTo.load()));
    const unsigned int on = type == QSocketNotifier::Read ? DBUS_WATCH_READABLE
                                                          : DBUS_WATCH_WRITABLE;
    connect(notifier, &QSocketNotifier::activated, this,
            [this, watch, on] { watchReady(watch, on); });
    // A watch that is already known gets its notifier replaced; for a new one this deletes null.
    delete m_watches.value(watch);
    m_watches.insert(watch, notifier);
}

void BusConnection::watchEnabled(DBusWatch *watch, bool enabled)
{
    if (QSocketNotifier *n = m_watches.value(watch))
        n->setEnabled(enabled && !(watch == m_readWatch && m_lentTo.load()));
}

void BusConnection::watchRemoved(DBusWatch *watch)
{
    // Removed from inside its own notifier's signal, perhaps.
    if (watch == m_readWatch) m_readWatch = nullptr;
    // Taken out of the map at once, so watchReady ignores a late activation.
    if (QSocketNotifier *n = m_watches.take(watch)) {
        n->setEnabled(false);
        n->deleteLater();
    }
}

// Serves adding and toggling alike: a known timeout keeps its timer and takes the new interval,
// and an enabled one starts counting afresh.
void BusConnection::timeoutAdded(DBusTimeout *timeout, bool enabled, int interval)
{
    QTimer *timer = m_timeouts.value(timeout);
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, timeout] {
            if (!m_timeouts.contains(timeout)) return;
            dbus_timeout_handle(timeout);
            // An expired call gets its error reply queued by libdbus, and no socket event would
            // follow to dispatch it.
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
    const unsigned int flags = dbus_watch_get_flags(watch);
    const int fd = dbus_watch_get_unix_fd(watch);
    if (isOwnThread(c))
        c->watchAdded(watch, enabled, flags, fd);
    else
        QMetaObject::invokeMethod(
            c, [=] { c->watchAdded(watch, enabled, flags, fd); }, Qt::QueuedConnection);
    return TRUE;
}

// Only the pointer's value is passed on, as a key, because libdbus may free the watch before the
// posted event runs.
void BusConnection::removeWatch(DBusWatch *watch, void *data)
{
    BusConnection *c = self(data);
    if (isOwnThread(c))
        c->watchRemoved(watch);
    else
        QMetaObject::invokeMethod(
            c, [c, watch] { c->watchRemoved(watch); }, Qt::QueuedConnection);
}

void BusConnection::toggleWatch(DBusWatch *watch, void *data)
{
    BusConnection *c = self(data);
    const bool enabled = dbus_watch_get_enabled(watch);
    if (isOwnThread(c))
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
    if (isOwnThread(c))
        c->timeoutAdded(timeout, enabled, interval);
    else
        QMetaObject::invokeMethod(
            c, [=] { c->timeoutAdded(timeout, enabled, interval); }, Qt::QueuedConnection);
    return TRUE;
}

void BusConnection::removeTimeout(DBusTimeout *timeout, void *data)
{
    BusConnection *c = self(data);
    if (isOwnThread(c))
        c->timeoutRemoved(timeout);
    else
        QMetaObject::invokeMethod(
            c, [c, timeout] { c->timeoutRemoved(timeout); }, Qt::QueuedConnection);
}

// The interval may have changed along with the state, so both are read again; timeoutAdded finds
// the existing timer.
void BusConnection::toggleTimeout(DBusTimeout *timeout, void *data)
{
    addTimeout(timeout, data);
}

// libdbus forbids dispatching from inside this callback, so it only posts a request.
void BusConnection::dispatchStatus(DBusConnection *, DBusDispatchStatus status, void *data)
{
    BusConnection *c = self(data);
    if (status != DBUS_DISPATCH_DATA_REMAINS) return;
    if (!t_handling) c->scheduleDispatch();
}

// HANDLED for every message keeps libdbus from going on to its own handling, such as answering an
// unknown call with an error.
DBusHandlerResult BusConnection::filter(DBusConnection *, DBusMessage *message, void *data)
{
    BusConnection *c = self(data);
    // libdbus makes this signal itself when the connection is lost; it becomes a Qt signal and
    // does not reach the handler.
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
        emit c->disconnected();
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (c->m_handler) c->m_handler(Message::ref(message));
    return DBUS_HANDLER_RESULT_HANDLED;
}

} // namespace buslinkd
