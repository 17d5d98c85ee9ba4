/*
 * Runs one control object for one client on a thread of its own. enqueue takes calls from other
 * threads, takeNext hands them one at a time to handle, and answer turns each into a reply through
 * callMethod or properties. A call that waits can let the next one run inside it; m_depth counts
 * these, and the control is destroyed only when it is back at zero. start sets up an object that
 * stays until it is released, while exchange opens, sends, perhaps receives, and ends in one go.
 * requestStop cuts a sleep short and keeps the port marked as closing until finish has closed it.
 */
#include "BusObject.h"

#include "BusConnection.h"
#include "ControlMembers.h"
#include "Server.h"
#include "TypeLibrary.h"
#include "WireMessage.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <QThread>
#include <buslink/clsZelbusControl.h>
#include <tuple>

Q_DECLARE_LOGGING_CATEGORY(lcServer)

using namespace buslink;

namespace buslinkd {

namespace {
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// A script that runs again at once waits this long for the port its last run held.
constexpr int ClosingWaitMs = 3000;

// Set by start and exchange on the object's own thread; on a thread without an object it stays
// null.
thread_local BusObject *t_current = nullptr;

// Calls that return at once whatever the object is doing; they run at any depth.
bool neverWaits(DBusMessage *m)
{
    // Of the property calls only Set counts as one that may wait, so at the nesting limit a Get
    // still runs and a Set is refused.
    if (dbus_message_has_interface(m, DBUS_INTERFACE_PROPERTIES))
        return !dbus_message_has_member(m, "Set");
    return dbus_message_has_member(m, "AbortRead") || dbus_message_has_member(m, "Release");
}

// "argument 2 (zelbusblocktype) must be i, got s" for the first argument that differs.
QString signatureMismatch(const MethodInfo &method, DBusMessage *message,
                          const QVariantList &args)
{
    // The count is compared first, so the loop below can index both lists by the same position.
    if (args.size() != method.inTypes.size())
        return QStringLiteral("%1 takes %2 argument(s) of types (%3), got %4 of types (%5)")
            .arg(method.name)
            .arg(method.inTypes.size())
            .arg(method.inSignature())
            .arg(args.size())
            .arg(wire::signature(message));
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString got = wire::signatureOf(args.at(i));
        if (got != method.inTypes.at(i))
            return QStringLiteral("%1: argument %2 (%3) must be of type %4, got %5")
                .arg(method.name)
                .arg(i + 1)
                .arg(method.inNames.at(i), method.inTypes.at(i), got);
    }
    // Reached when each converted argument has the expected type although the message's own
    // signature differs.
    return QStringLiteral("%1 takes arguments of types (%2), got (%3)")
        .arg(method.name, method.inSignature(), wire::signature(message));
}

Message failure(DBusMessage *call, const CallFailure &f)
{
    return wire::errorReply(call, f.name, QString::fromStdString(f.what()));
}
} // namespace

BusObject::BusObject(BusConnection &connection, const QString &path, const QString &owner,
                     Server *server)
    : m_connection(connection), m_path(path), m_owner(owner), m_ownerName(owner.toUtf8()),
      m_server(server)
{
}

BusObject::~BusObject()
{
    // Calls still queued when the thread ended: their callers learn that the object has gone.
    QList<std::pair<Message, qsizetype>> left;
    {
        QMutexLocker lock(&m_queueMutex);
        // Set under the same lock as the swap: a concurrent enqueue either lands in `left` and is
        // answered below, or returns Gone. The replies go out after the lock is released.
        m_closed = true;
        left.swap(m_queue);
    }
    for (const auto &[m, bytes] : std::as_const(left))
        if (wire::wantsReply(m.get()))
            m_connection.send(wire::errorReply(
                m.get(), errors::UnknownObject,
                QStringLiteral("No such object path '%1'").arg(wire::path(m.get()))));
}

BusObject *BusObject::current()
{
    return t_current;
}

void BusObject::lendReading()
{
    m_connection.lend(m_reader, m_blocked);
}

void BusObject::blockReading()
{
    // The flag comes first: a lend that ran too early to see it is undone by giveBack, and a later
    // one sees it and withdraws.
    m_blocked = true;
    m_connection.giveBack(m_reader);
}

void BusObject::unblockReading()
{
    // This only permits lending again; lendReading does it. After finish, or without a reader, the
    // object stays blocked.
    if (!m_finished && m_reader) m_blocked = false;
}

BusObject::Queued BusObject::enqueue(const Message &message, qsizetype bytes)
{
    QMutexLocker lock(&m_queueMutex);
    if (m_closed) return Queued::Gone;
    if (m_queue.size() >= MaxQueued) return Queued::Full;
    // An empty queue takes a call of any size, since one above the limit could otherwise never get
    // in. With 10 bytes left below the limit, a call of 10 is taken and one of 11 is Laden.
    if (!m_queue.isEmpty() && m_queuedBytes + bytes > MaxQueuedBytes) return Queued::Laden;
    m_queue.append({message, bytes});
    m_queuedBytes += bytes;
    // While the queue holds calls, one takeNext is on its way.
    if (m_queue.size() == 1)
        QMetaObject::invokeMethod(this, &BusObject::takeNext, Qt::QueuedConnection);
    return Queued::Yes;
}

void BusObject::takeNext()
{
    // One call per event, and the event for the next one posted before this one runs: the
    // GLib dispatcher runs, inside a wait, only the events posted after that wait's own began.
    Message message;
    {
        QMutexLocker lock(&m_queueMutex);
        if (m_queue.isEmpty()) return;
        qsizetype bytes = 0;
        std::tie(message, bytes) = m_queue.takeFirst();
        m_queuedBytes -= bytes;
        // With three calls queued, one is taken, two remain and one event is posted. Taking the
        // last posts nothing; the enqueue that brings the size back to 1 does.
        if (!m_queue.isEmpty())
            QMetaObject::invokeMethod(this, &BusObject::takeNext, Qt::QueuedConnection);
    }
    // Outside the lock, because the call may wait for long and enqueue must not wait with it.
    handle(message);
}

void BusObject::requestStop()
{
    std::lock_guard lock(m_stopMutex);
    // A second request must not hold the port again, as finish releases it once.
    if (m_stop) return;
    m_stop = true;
    if (!m_portClosed && m_port != 0) {
        // Remembered apart from m_port, which a later Set may change, so that finish releases the
        // very port held here.
        m_closingPort = m_port;
        m_server->closingPorts().hold(m_closingPort);
    }
    m_stopped.notify_all();
}

void BusObject::sleep(int32_t ms)
{
    if (ms <= 0) return;
    // The wait below runs no events, so a reading lent to this thread would stand still for its
    // length.
    blockReading();
    {
        std::unique_lock lock(m_stopMutex);
        // Returns early when requestStop sets m_stop, and at once if it is set already.
        m_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
    }
    unblockReading();
}

void BusObject::openPortFreed()
{
    // The port may still be closing in the object of a client that has just gone.
    if (m_bus->PortType() != UART) return;
    blockReading();
    // The result is not looked at: after the wait the opening goes ahead, and its own outcome
    // tells whether the port was free.
    m_server->closingPorts().waitFree(int(m_bus->CommPort()), ClosingWaitMs);
    unblockReading();
}

void BusObject::start(const Message &createCall)
{
    t_current = this;
    // Made here because a reader must belong to the thread whose event loop serves it.
    m_reader = m_connection.newReader(this);
    unblockReading();
    m_bus = std::make_unique<clsZelbusControl>();
    // The library raises its events by direct call on this thread, with Error referring to the
    // object's LastError; the signal carries the value, and a client changes it by the put.
    connect(m_bus.get(), &clsZelbusControl::OnReceive, this,
            [this](QByteArray data, erTypes &error) {
                raise(QStringLiteral("OnReceive"), data, error);
            });
    connect(m_bus.get(), &clsZelbusControl::OnZelbusCmdAckNak, this,
            [this](QByteArray data, erTypes &error) {
                raise(QStringLiteral("OnZelbusCmdAckNak"), data, error);
            });
    // Until this is set, handle answers calls with UnknownObject.
    m_onBus = true;
    qCDebug(lcServer) << "created" << m_path << "for" << m_owner;
    // Sent last, so the client learns the path only once the object can take calls.
    m_connection.send(wire::pathReply(createCall.get(), m_path));
}

// Takes port, text and block type from the one call. m_onBus stays unset, so the object answers no
// other calls meanwhile.
void BusObject::exchange(const Message &call)
{
    t_current = this;
    m_bus = std::make_unique<clsZelbusControl>();
    const QVariantList a = wire::readArguments(call.get());
    Message reply;
    // Counts as a running call, so that a release during one of the waits only marks the object
    // and leaves m_bus in place.
    ++m_depth;
    try {
        const QByteArray text = wire::toBytes(a.at(1).toString(), QStringLiteral("StringToSend"));
        const zbTypes type = zbTypes(a.at(2).toInt());
        clsZelbusControl &bus = *m_bus;
        bus.setCommPort(comTypes(a.at(0).toInt()));
        // Set before the opening, so that a stop arriving from then on can hold the port.
        m_port = int(bus.CommPort());
        openPortFreed();
        bus.setPortOpen(true);
        QByteArray data;
        // If opening failed, nothing is sent and the reply carries that error with empty data.
        if (bus.LastError() == er_NONE) {
            bus.Send(text, type);
            // Only an enquiry that was sent without error has data to fetch.
            if (type == zb_ENQUIRY && bus.LastError() == er_NONE) data = bus.Receive();
        }
        reply = wire::reply(call.get(), {wire::fromBytes(data), int32_t(bus.LastError())});
    } catch (const CallFailure &f) {
        reply = failure(call.get(), f);
    }
    --m_depth;
    // The depth is zero again, so this closes the port before the reply goes out, and the caller
    // may use the port as soon as it has the answer.
    release();
    m_connection.send(reply);
}

void BusObject::release()
{
    if (!m_releasing) {
        m_releasing = true;
        qCDebug(lcServer) << "releasing" << m_path;
        m_server->forget(m_path);
        if (m_bus) m_bus->AbortRead();
    }
    // A Release that arrives inside a waiting call runs at depth 2. handle brings it to 1 and
    // nothing closes yet; when the outer call returns, the depth is 0 and handle calls this again.
    if (m_depth == 0) finish();
}

void BusObject::finish()
{
    // Events run while the control is destroyed, so this can be entered a second time.
    if (m_finished) return;
    m_finished = true;
    // The reading goes back to the connection before the reader is deleted, as m_lentTo would
    // otherwise point to a deleted notifier.
    blockReading();
    delete m_reader;
    m_reader = nullptr;
    // The destructor closes the port and lets events run; a call that arrives meanwhile finds
    // no object.
    std::unique_ptr<clsZelbusControl> bus = std::move(m_bus);
    bus.reset();
    {
        // Under the lock that requestStop takes: a stop before this has its port released here,
        // and a later one sees m_portClosed and holds nothing.
        std::lock_guard lock(m_stopMutex);
        m_portClosed = true;
        if (m_closingPort != 0) m_server->closingPorts().release(m_closingPort);
        m_closingPort = 0;
    }
    thread()->quit();
}

void BusObject::handle(const Message &message)
{
    DBusMessage *m = message.get();
    auto refuse = [&](const char *name, const QString &text) {
        if (wire::wantsReply(m)) m_connection.send(wire::errorReply(m, name, text));
    };
    if (!m_bus || !m_onBus)
        return refuse(errors::UnknownObject,
                      QStringLiteral("No such object path '%1'").arg(m_path));
    // Each call that waits lets the next one run inside it; without a limit a client could
    // stack them until the thread's stack runs out.
    if (m_depth >= MaxNesting && !neverWaits(m))
        return refuse(errors::LimitsExceeded,
                      QStringLiteral("%1 calls already run inside each other's waits on %2; "
                                     "wait for their answers first")
                          .arg(MaxNesting)
                          .arg(m_path));

    // Raised only around answer, which turns exceptions into error replies, so the count comes
    // down again.
    ++m_depth;
    Message reply = answer(m);
    --m_depth;
    if (m_releasing) release(); // closes the port before Release is answered
    if (wire::wantsReply(m)) m_connection.send(reply);
}

Message BusObject::answer(DBusMessage *message)
{
    try {
        const QVariantList args = wire::readArguments(message);
        if (dbus_message_has_interface(message, DBUS_INTERFACE_PROPERTIES))
            return properties(message, args);
        // What is not a property call goes here, including a call that names no interface.
        return callMethod(message, args);
    } catch (const CallFailure &f) {
        // A CallFailure brings its own D-Bus error name; other exceptions are logged and become
        // the general Failed.
        return failure(message, f);
    } catch (const std::exception &e) {
        qCWarning(lcServer) << m_path << wire::member(message) << "failed:" << e.what();
        return wire::errorReply(message, errors::Failed, QString::fromStdString(e.what()));
    }
}

Message BusObject::callMethod(DBusMessage *message, const QVariantList &args)
{
    const InterfaceInfo &iface = controlInterface();
    const QString interface = wire::interface(message);
    // D-Bus lets a caller leave the interface out; the member name alone then decides.
    if (!interface.isEmpty() && interface != iface.name)
        return wire::errorReply(
            message, errors::UnknownInterface,
            QStringLiteral("No such interface '%1' at %2").arg(interface, m_path));
    const QString member = wire::member(message);
    const auto method = iface.methods.constFind(member);
    if (method == iface.methods.cend())
        return wire::errorReply(message, errors::UnknownMethod,
                                QStringLiteral("No such method '%1' in interface '%2'")
                                    .arg(member, iface.name));
    // The exact match is what allows the code below to index the arguments without checking their
    // number.
    if (!dbus_message_has_signature(message, method->signatureUtf8.constData()))
        return wire::errorReply(message, errors::InvalidArgs,
                                signatureMismatch(*method, message, args));
    // Release and Sleep act on this object's own state and are handled here; the rest is looked up
    // in the table and run on the control.
    if (method->name == u"Release") {
        // The call itself still counts in m_depth, so this only marks the object; handle finishes
        // the job.
        release();
        return wire::reply(message);
    }
    if (method->name == u"Sleep") {
        sleep(args.at(0).toInt());
        return wire::reply(message);
    }
    const auto &methods = controlMembers().methods;
    const auto run = methods.constFind(method->name);
    if (run == methods.cend())
        return wire::errorReply(message, errors::UnknownMethod,
                                QStringLiteral("No such method '%1'").arg(method->name));
    return wire::reply(message, (*run)(*m_bus, args));
}

Message BusObject::properties(DBusMessage *message, const QVariantList &args)
{
    const InterfaceInfo &iface = controlInterface();
    const ControlMembers &members = controlMembers();
    const QString member = wire::member(message);
    const QString sig = wire::signature(message);
    // Names are at most 255 characters on the bus; a longer one is not echoed back.
    for (const QVariant &a : args.mid(0, 2))
        if (a.toString().size() > 255)
            invalidArgs(
                QStringLiteral("%1: a name of %2 characters").arg(member).arg(a.toString().size()));
    // An empty interface name is accepted as this object's interface.
    const bool ours =
        !args.isEmpty() && (args.at(0).toString() == iface.name || args.at(0).toString().isEmpty());
    if (!args.isEmpty() && !ours)
        return wire::errorReply(
            message, errors::UnknownInterface,
            QStringLiteral("No such interface '%1' at %2").arg(args.at(0).toString(), m_path));

    auto find = [&](const QString &name) -> const PropertyInfo * {
        const auto it = iface.properties.constFind(name);
        return it == iface.properties.cend() ? nullptr : &*it;
    };
    auto unknown = [&](const QString &name) {
        return wire::errorReply(
            message, errors::UnknownProperty,
            QStringLiteral("No such property '%1' in interface '%2'").arg(name, iface.name));
    };

    // Member and signature are tested together, so a Get with other arguments falls through to
    // UnknownMethod at the end.
    if (member == u"Get" && sig == u"ss") {
        const PropertyInfo *p = find(args.at(1).toString());
        if (!p) return unknown(args.at(1).toString());
        if (!p->readable)
            return wire::errorReply(
                message, errors::PropertyWriteOnly,
                QStringLiteral("Property '%1' can only be written").arg(p->name));
        return wire::reply(
            message, {QVariant::fromValue(wire::Variant{members.getters.value(p->name)(*m_bus)})});
    }
    if (member == u"Set" && sig == u"ssv") {
        const PropertyInfo *p = find(args.at(1).toString());
        if (!p) return unknown(args.at(1).toString());
        if (!p->writable)
            return wire::errorReply(
                message, errors::PropertyReadOnly,
                QStringLiteral("Property '%1' is read-only").arg(p->name));
        // Only opening has to wait for the port; closing goes straight to the setter.
        if (p->name == u"PortOpen" && wire::toBool(args.at(2), p->name)) openPortFreed();
        // If the setter throws, m_opened and m_port keep their values and answer sends the error.
        members.setters.value(p->name)(*m_bus, args.at(2));
        // What the client asked for, not what the line did: a port that may be open counts.
        if (p->name == u"PortOpen") m_opened = wire::toBool(args.at(2), p->name);
        // Worked out anew when one of its three inputs changes: a UART asked to open on port 3
        // gives 3, while closing it or choosing another port type gives 0, which requestStop takes
        // as nothing to hold.
        if (p->name == u"PortOpen" || p->name == u"CommPort" || p->name == u"PortType")
            m_port = m_opened && m_bus->PortType() == UART ? int(m_bus->CommPort()) : 0;
        return wire::reply(message);
    }
    if (member == u"GetAll" && sig == u"s") {
        QVariantMap all;
        for (const QString &name : iface.propertyOrder) {
            // Reading the stream input takes it from the line; only a Get of its own does that.
            if (!iface.properties.value(name).readable || name == u"SerialStreamInput") continue;
            all.insert(name, members.getters.value(name)(*m_bus));
        }
        return wire::reply(message, {QVariant::fromValue(all)});
    }
    return wire::errorReply(
        message, errors::UnknownMethod,
        QStringLiteral("No such method '%1' with signature (%2) in interface '%3'")
            .arg(member, sig, PropertiesInterface));
}

void BusObject::raise(const QString &event, const QByteArray &data, erTypes error)
{
    // Sent to the owner alone: another client never sees what this object reads.
    static const QByteArray iface = controlInterface().name.toUtf8();
    Message signal = Message::adopt(dbus_message_new_signal(
        m_path.toUtf8().constData(), iface.constData(), event.toUtf8().constData()));
    // An event that cannot be built is dropped without a word, since no caller waits for it.
    if (!signal || !dbus_message_set_destination(signal.get(), ownerName()) ||
        !wire::append(signal.get(), {wire::fromBytes(data), int32_t(error)}))
        return;
    m_connection.send(signal);
}

} // namespace buslinkd
