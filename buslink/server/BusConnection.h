#pragma once

// A libdbus connection to a message bus, read and dispatched on the thread that made it (the
// main thread) through that thread's Qt event loop: its watches are socket notifiers, its
// timeouts timers. Any thread may send on it; libdbus then writes on the sending thread, so an
// object's reply goes out without waking the main thread. The reading can be lent to one other
// thread at a time, which then reads and dispatches in its own event loop.

#include "DBusRefs.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace buslinkd {

class BusConnection : public QObject
{
    Q_OBJECT
public:
    enum class Bus { Session, System };
    using Handler = std::function<void(const Message &)>;
    using ReplyHandler = std::function<void(const Message &reply)>;

    // Connects and says hello; null with `error` set when the bus cannot be reached.
    static std::unique_ptr<BusConnection> open(Bus bus, QString *error);
    ~BusConnection() override;

    DBusConnection *raw() const { return m_connection; }

    // Every message that arrives, on this object's thread.
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // From any thread. False when libdbus has no memory for it.
    bool send(const Message &message) const;
    // Sends a call and hands its reply, or the error that stands for it, to `done` on this
    // object's thread; `done` is dropped unrun when the connection goes first.
    bool call(const Message &message, ReplyHandler done);

    // Reading can be lent to another thread, so that a call to that thread's object is read
    // where it runs, without waking this thread to hand it over. A reader is made on its own
    // thread, disabled; the messages it reads reach the handler on that thread.
    QSocketNotifier *newReader(QObject *parent);
    // On this object's thread: lends the reading to `reader` unless `blocked` (its thread is in a
    // wait that runs no events) or the reading is lent already.
    void lend(QSocketNotifier *reader, const std::atomic<bool> &blocked);
    // On the reader's thread: gives the reading back, when it is lent to `reader`.
    void giveBack(QSocketNotifier *reader);
    bool onOwnThread() const;

signals:
    // The bus has closed the connection.
    void disconnected();

private:
    explicit BusConnection(DBusConnection *connection);
    void install();
    void dispatchAll();
    void scheduleDispatch();
    void flushPending();

    static dbus_bool_t addWatch(DBusWatch *watch, void *self);
    static void removeWatch(DBusWatch *watch, void *self);
    static void toggleWatch(DBusWatch *watch, void *self);
    static dbus_bool_t addTimeout(DBusTimeout *timeout, void *self);
    static void removeTimeout(DBusTimeout *timeout, void *self);
    static void toggleTimeout(DBusTimeout *timeout, void *self);
    static void dispatchStatus(DBusConnection *, DBusDispatchStatus status, void *self);
    static DBusHandlerResult filter(DBusConnection *, DBusMessage *message, void *self);

    // On this object's thread only; the callbacks from other threads post their changes here.
    void watchAdded(DBusWatch *watch, bool enabled, unsigned int flags, int fd);
    void watchEnabled(DBusWatch *watch, bool enabled);
    void watchRemoved(DBusWatch *watch);
    void timeoutAdded(DBusTimeout *timeout, bool enabled, int interval);
    void timeoutRemoved(DBusTimeout *timeout);
    void watchReady(DBusWatch *watch, unsigned int flags);
    void readLent(QSocketNotifier *reader);
    void resumeReading();

    DBusConnection *m_connection;
    Handler m_handler;
    QHash<DBusWatch *, QSocketNotifier *> m_watches;
    QHash<DBusTimeout *, QTimer *> m_timeouts;
    std::atomic<bool> m_dispatchPosted{false};
    DBusWatch *m_readWatch = nullptr;
    std::atomic<QSocketNotifier *> m_lentTo{nullptr}; // null: this thread reads
};

} // namespace buslinkd
