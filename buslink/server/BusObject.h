#pragma once

// One clsZelbusControl served on the bus, on a thread of its own: a call that waits (a Receive,
// a Send that reads its acknowledgement) holds only this thread, and its reply goes out when the
// wait ends. Calls reach it through a queue of its own, which the router fills from the main
// thread; calls that arrive inside a wait run inside it, to a small depth. Each call is read,
// run and answered on this thread: the reply and the signals leave from here. When its client goes
// away, or the object is released, the port is closed and the path disappears.

#include "DBusRefs.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <atomic>
#include <buslink/enums.h>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

class QSocketNotifier;

namespace buslink {
class clsZelbusControl;
}

namespace buslinkd {

class BusConnection;
class Server;

class BusObject : public QObject
{
    Q_OBJECT
public:
    // Waiting calls that may run inside each other's waits; beyond this only calls that never
    // wait run (AbortRead, Release, property reads).
    static constexpr int MaxNesting = 8;
    // Calls waiting for the object's thread to take them, and what their arguments may carry
    // together (see wire::measure); a call that finds the queue empty is always taken.
    static constexpr int MaxQueued = 256;
    static constexpr qsizetype MaxQueuedBytes = 1024 * 1024;

    BusObject(BusConnection &connection, const QString &path, const QString &owner,
              Server *server);
    ~BusObject() override;

    QString path() const { return m_path; }
    QString owner() const { return m_owner; }
    const char *ownerName() const { return m_ownerName.constData(); }

    enum class Queued { Yes, Gone, Full, Laden }; // Laden: MaxQueuedBytes wait already
    // From any thread: queues a call for the object's thread.
    Queued enqueue(const Message &message, qsizetype bytes);
    // From any thread: ends a running Sleep and any later one, and marks the port as closing.
    void requestStop();
    // From the main thread: lets this object's thread read the connection while it is free to.
    void lendReading();
    // On this object's thread, before a wait in which no events run.
    void blockReading();
    void unblockReading();
    // The object whose thread this is, if any.
    static BusObject *current();

    // On the object's thread: builds the bus object, puts it on the bus and answers `createCall`.
    void start(const Message &createCall);
    // On the object's thread: the whole of one Exchange call, then the object's release.
    void exchange(const Message &call);
    // On the object's thread: takes the object off the bus, ends a running read and, once no call
    // is running, closes the port and ends the thread.
    void release();

private:
    void takeNext();
    void handle(const Message &message);
    Message answer(DBusMessage *message);
    Message callMethod(DBusMessage *message, const QVariantList &args);
    Message properties(DBusMessage *message, const QVariantList &args);
    void sleep(int32_t ms);
    void openPortFreed();
    void raise(const QString &event, const QByteArray &data, buslink::erTypes error);
    void finish();

    BusConnection &m_connection;
    const QString m_path;
    const QString m_owner;
    const QByteArray m_ownerName;
    Server *const m_server;
    std::unique_ptr<buslink::clsZelbusControl> m_bus;
    int m_depth = 0; // calls running on this thread, nested inside each other's waits
    bool m_onBus = false;
    bool m_opened = false; // the client's last PortOpen put
    bool m_releasing = false;
    bool m_finished = false;

    QMutex m_queueMutex;
    QList<std::pair<Message, qsizetype>> m_queue; // with their bytes; guarded by m_queueMutex
    qsizetype m_queuedBytes = 0;                  // guarded by m_queueMutex
    bool m_closed = false;       // guarded by m_queueMutex

    std::mutex m_stopMutex;
    std::condition_variable m_stopped;
    bool m_stop = false;        // guarded by m_stopMutex
    bool m_portClosed = false;  // guarded by m_stopMutex
    int m_closingPort = 0;      // held in the server's closing ports, guarded by m_stopMutex
    std::atomic<int> m_port{0}; // the serial port the client has opened, 0 for none

    QSocketNotifier *m_reader = nullptr;       // made and deleted on this object's thread
    std::atomic<bool> m_blocked{true};      // in a wait that runs no events, or not started
};

} // namespace buslinkd
