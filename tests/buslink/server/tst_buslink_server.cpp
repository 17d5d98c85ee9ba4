// The buslink server on a private bus, with the real tqv318-sim on pseudo-terminals: the class's
// surface through D-Bus, the events as signals, objects of two clients waiting side by side,
// objects of a client that vanishes, bad calls, and the type library against the live server.

#include "PrivateBus.h"
#include "SimFixture.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QXmlStreamReader>

using namespace dbusx;

namespace {

// The elements and attributes of one interface, one per line, without text, comments or layout.
QString canonical(const QString &xml, const QString &interface)
{
    // Output begins at the interface element whose name matches. Depth is 1 there, so it is
    // indented two spaces and its members four: an interface X with a method Send gives "
    // interface name=X", then "    method name=Send".
    QXmlStreamReader r(xml);
    QStringList out;
    bool inside = false;
    int depth = 0;
    // atEnd() is also true after a parse error, so malformed XML gives the lines gathered up to
    // that point, and empty text gives an empty string.
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == u"interface" &&
                r.attributes().value(QLatin1String("name")) == interface)
                inside = true;
            if (!inside) continue;
            ++depth;
            QStringList attrs;
            for (const QXmlStreamAttribute &a : r.attributes())
                attrs << a.name().toString() + u'=' + a.value().toString();
            // XML gives attribute order no meaning, so it is sorted away. The order of the
            // elements still counts in the comparison.
            attrs.sort();
            out << QString(depth * 2, u' ') + r.name().toString() + u' ' + attrs.join(u' ');
        } else if (r.isEndElement() && inside) {
            // Depth falls back to 0 at the interface's own end tag. Stopping there keeps other
            // interfaces of the same node out of the result.
            if (--depth == 0) break;
        }
    }
    return out.join(u'\n');
}

// A file that cannot be opened reads as an empty string. The caller has to notice that itself,
// since the text is otherwise parsed like any other.
QString readSource(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Turns the Qt type of a received value back into the D-Bus signature the type library declares. A
// type outside the list comes back as its Qt name, which matches no signature and so shows up in
// the failure message.
QString signatureOfValue(const QVariant &v)
{
    // QDBusVariant has no constant in QMetaType's enumeration, so it cannot be a case label and is
    // compared before the switch.
    if (v.metaType() == QMetaType::fromType<QDBusVariant>()) return QStringLiteral("v");
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return QStringLiteral("b");
    case QMetaType::Short:
        return QStringLiteral("n");
    case QMetaType::Int:
        return QStringLiteral("i");
    case QMetaType::QString:
        return QStringLiteral("s");
    default:
        return QString::fromLatin1(v.typeName());
    }
}

// A successful reply gives an empty string, so comparing with an expected error name also fails
// when the call was wrongly accepted.
QString errorOf(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString();
}

// The (ss) items of an Exchange answer.
QList<std::pair<QString, QString>> itemsOf(const QVariant &v)
{
    QList<std::pair<QString, QString>> items;
    // QtDBus leaves an array of structures undecoded in a QDBusArgument, so it is unpacked by
    // hand. With any other signature, or with no argument at all, the list stays empty instead of
    // the stream being read as the wrong types.
    const QDBusArgument arg = qvariant_cast<QDBusArgument>(v);
    if (arg.currentSignature() != u"a(ss)") return items;
    arg.beginArray();
    while (!arg.atEnd()) {
        QString label, value;
        // An (ss) is a structure of its own within the array. Both strings must be read between
        // its begin and end, or the reader loses its place for the next item.
        arg.beginStructure();
        arg >> label >> value;
        arg.endStructure();
        items.append({label, value});
    }
    arg.endArray();
    return items;
}

// Meant to sit inside QVERIFY, which would print just the failed expression; the warning adds the
// D-Bus error name and text to the test log.
bool ok(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    qWarning("call failed: %s: %s", qPrintable(reply.errorName()),
             qPrintable(reply.errorMessage()));
    return false;
}

} // namespace

// The two events of one object, as a client connection receives them.
class EventLog : public QObject
{
    Q_OBJECT
public:
    // Call this before the action that raises the event, because D-Bus does not keep signals for
    // late subscribers. The match is on one object path, so events of other objects stay out, and
    // the slots' parameters must fit the signals' string and integer.
    bool listen(QDBusConnection c, const QString &path)
    {
        return c.connect(Service, path, ControlInterface, QStringLiteral("OnReceive"), this,
                         SLOT(onReceive(QString, int))) &&
               c.connect(Service, path, ControlInterface, QStringLiteral("OnZelbusCmdAckNak"), this,
                         SLOT(onAckNak(QString, int)));
    }
signals:
    // Both D-Bus signals are funnelled into this one, so a single QSignalSpy records them in order
    // of arrival: argument 0 is the signal's name, 1 its data, 2 its error number.
    void event(const QString &name, const QString &data, int error);
private slots:
    void onReceive(const QString &data, int error)
    {
        emit event(QStringLiteral("OnReceive"), data, error);
    }
    void onAckNak(const QString &data, int error)
    {
        emit event(QStringLiteral("OnZelbusCmdAckNak"), data, error);
    }
};

// Qt Test runs the private slots in the order they are declared, with initTestCase first, cleanup
// after each test or data row and cleanupTestCase last. The tests share one bus, one server
// process and two simulators, so a test has to leave the instruments showing their ready display
// and give its ports back.
class TestBuslinkServer : public QObject
{
    Q_OBJECT

private:
    // A new object of client `c`, open on COM<port>.
    QString openObject(QDBusConnection c, int port)
    {
        // The port number is set before PortOpen, which acts on it. Any failure yields an empty
        // path, which the tests check before going on.
        const QString path = create(c);
        if (path.isEmpty()) return {};
        if (!ok(set(c, path, QStringLiteral("CommPort"), port)) ||
            !ok(set(c, path, QStringLiteral("StripQuotes"), true)) ||
            !ok(set(c, path, QStringLiteral("PortOpen"), true)))
            return {};
        // Setting PortOpen can succeed as a D-Bus call although the port did not open, so the
        // object's own LastError decides.
        if (value(c, path, QStringLiteral("LastError")).toInt() != 0) return {};
        return path;
    }
    // One enquiry "01M100" and its reply, the two LCD lines.
    QStringList display(QDBusConnection c, const QString &path)
    {
        // A failure here gives an empty list. Callers read it with value(0), which then yields an
        // empty string, so a comparison fails cleanly and a polling one tries again.
        if (!ok(call(c, path, QStringLiteral("Send"),
                     {QStringLiteral("01M100"), 1, omitted(), false})))
            return {};
        // With Tout left out, the wait is bounded by the object's Timeout. A time-out is a normal
        // reply with LastError set, hence the two checks below.
        const QDBusMessage reply =
            call(c, path, QStringLiteral("Receive"), {omitted(), omitted(), omitted()});
        if (!ok(reply) || value(c, path, QStringLiteral("LastError")).toInt() != 0) return {};
        QStringList lines;
        // The item index is built as a short so that it travels as the D-Bus type n; a plain 1
        // would travel as i.
        for (const char *label : {"c", "d"})
            lines << call(c, path, QStringLiteral("GetZelbusItem"),
                          {QString::fromLatin1(label), QVariant::fromValue<short>(1)})
                         .arguments()
                         .value(0)
                         .toString();
        return lines;
    }
    // Whether the server has the device of COM<port> open.
    bool serverHolds(int port)
    {
        // Looks at the server from outside, through its open descriptors in /proc, so the answer
        // does not depend on what the server says of itself. Without a running server nothing is
        // held.
        const qint64 pid = m_bus->serverPid();
        if (pid <= 0) return false;
        // The links in /proc name the real device, so any links in the simulator's path are
        // resolved before the two are compared. Any port other than 3 is looked up in the second
        // simulator.
        const QString device =
            QFileInfo((port == 3 ? m_sim3 : m_sim4)->comPath(port)).canonicalFilePath();
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        // QDir::System is needed because a terminal is a device file, which QDir::Files alone
        // would leave out.
        for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System))
            if (QFile::symLinkTarget(fds + u'/' + fd) == device) return true;
        return false;
    }

    // Members are destroyed in reverse order, so the bus goes before the simulators whose devices
    // its server may have open.
    std::unique_ptr<SimProcess> m_sim3;
    std::unique_ptr<SimProcess> m_sim4;
    std::unique_ptr<PrivateBus> m_bus;
    // Set by activatedAndAlone. It stays -1 if that test did not get so far, and cleanupTestCase
    // then has no process to wait for.
    qint64 m_serverPid = -1;

private slots:
    void initTestCase()
    {
        m_sim3 = std::make_unique<SimProcess>(
            QStringList{QStringLiteral("--port"), QStringLiteral("3")});
        QVERIFY(m_sim3->start());
        // The second simulator is pointed at the first one's ports directory, so the one map
        // handed to the bus covers COM3 and COM4. The first must therefore be running before the
        // second is created.
        const QString ports = m_sim3->portsDir() + QStringLiteral("/ports");
        m_sim4 = std::make_unique<SimProcess>(QStringList{
            QStringLiteral("--port"), QStringLiteral("4"), QStringLiteral("--ports-dir"), ports});
        QVERIFY(m_sim4->start());
        m_bus = std::make_unique<PrivateBus>(ports);
        QVERIFY(m_bus->start());
    }

    void cleanup()
    {
        // Each test's clients go, and their objects with them; the next test needs the ports.
        for (const char *name : {"a", "b", "c", "d", "e"})
            m_bus->dropClient(QString::fromLatin1(name));
        // The server learns of a vanished client in its own time, so dropping the connections is
        // not enough. This polls until both devices are closed; otherwise the next openObject
        // could find its port still taken.
        QTRY_VERIFY_WITH_TIMEOUT(!serverHolds(3) && !serverHolds(4), 15000);
    }

    void activatedAndAlone()
    {
        // The first call starts the server through the service file.
        QVERIFY(!create(m_bus->client(QStringLiteral("a"))).isEmpty());
        // Asked after the first call, since there is no server process before it. The number is
        // kept for cleanupTestCase.
        m_serverPid = m_bus->serverPid();
        QVERIFY(m_serverPid > 0);

        QProcess second;
        // The second server must meet the first on the private bus. With the inherited address it
        // would go to the session bus of whoever runs the tests and might find the name free
        // there.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(BUSLINK_SERVER_BINARY), {});
        QVERIFY(second.waitForFinished(30000));
        // A second instance has to end by itself with code 1; one that stayed running would
        // already have failed the wait above.
        QCOMPARE(second.exitCode(), 1);
        QVERIFY2(second.readAllStandardError().contains("taken"), "names the taken bus name");
    }

    void enquireAndReadItems()
    {
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        const QString path = openObject(a, 3);
        QVERIFY(!path.isEmpty());
        QCOMPARE(value(a, path, QStringLiteral("PortOpen")).toBool(), true);

        // The arguments are the text, the block type (1 for an enquiry, 0 for a command), an
        // omitted option, and whether the acknowledgement is reported by a signal. With false it
        // is read within the call.
        QVERIFY(ok(call(a, path, QStringLiteral("Send"),
                        {QStringLiteral("01M100"), 1, omitted(), false})));
        const QDBusMessage reply =
            call(a, path, QStringLiteral("Receive"), {omitted(), omitted(), var(1000)});
        QVERIFY(ok(reply));
        QVERIFY(
            reply.arguments().value(0).toString().startsWith(QStringLiteral("b\"2x16\"c\"TQV318")));
        QCOMPARE(value(a, path, QStringLiteral("LastError")).toInt(), 0);
        QCOMPARE(value(a, path, QStringLiteral("LastErrorDescription")).toString(),
                 QStringLiteral("No Error"));

        // This sends an enquiry of its own. StripQuotes is on, so the items come without the
        // quotes that the whole reply above still carries around each value.
        const QStringList lines = display(a, path);
        QCOMPARE(lines.value(0), QStringLiteral("TQV318     Ready"));
        // The degree sign is the LCD's code 0xDF, one byte, one character.
        QCOMPARE(lines.value(1).mid(4, 1), QString(QChar(0xDF)));
        // The property is itself of type variant, so the list sits inside a QDBusVariant and has
        // to be unwrapped first. It has an empty entry ahead of the four labels.
        const QVariant labels = value(a, path, QStringLiteral("ZelbusLabels"));
        QCOMPARE(qvariant_cast<QDBusVariant>(labels).variant().toStringList(),
                 (QStringList{QString(), QStringLiteral("b"), QStringLiteral("c"),
                              QStringLiteral("d"), QStringLiteral("e")}));
        // Byte 0 travels as U+2400.
        const QString mask = value(a, path, QStringLiteral("MaskCharacters")).toString();
        QCOMPARE(mask.size(), 32);
        QCOMPARE(mask.at(0), QChar(0x2400));
        QCOMPARE(mask.at(31), QChar(31));
    }

    void keyCommandWithAck()
    {
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        const QString path = openObject(a, 3);
        QVERIFY(!path.isEmpty());
        // Log and spy are both in place before the Send, since the acknowledgement may arrive as
        // soon as the command is out.
        EventLog log;
        QVERIFY(log.listen(a, path));
        QSignalSpy events(&log, &EventLog::event);

        // Enter, its acknowledgement read in the background and reported by the signal.
        QVERIFY(ok(
            call(a, path, QStringLiteral("Send"), {QStringLiteral("01M101"), 0, omitted(), true})));
        // wait() runs the event loop, through which the D-Bus signal reaches the log. It returns
        // at the next event or fails after ten seconds.
        QVERIFY(events.wait(10000));
        QCOMPARE(events.at(0).at(0).toString(), QStringLiteral("OnZelbusCmdAckNak"));
        // 0x06 is the ASCII code ACK, passed on as a string of one character.
        QCOMPARE(events.at(0).at(1).toString(), QStringLiteral("\x06"));
        QCOMPARE(events.at(0).at(2).toInt(), 0);
        // The event alone does not show that the background read is over, so the property is
        // polled before display() sends on the same object.
        QTRY_VERIFY(!value(a, path, QStringLiteral("ReceiveInProgress")).toBool());
        QVERIFY(display(a, path).value(0).startsWith(QStringLiteral("Setup")));

        // Escape, acknowledged inside the call this time.
        QVERIFY(ok(call(a, path, QStringLiteral("Send"),
                        {QStringLiteral("01M108"), 0, omitted(), false})));
        QCOMPARE(value(a, path, QStringLiteral("LastError")).toInt(), 0);
        QCOMPARE(display(a, path).value(0), QStringLiteral("TQV318     Ready"));
        // Still just the one event from the first command: an acknowledgement read inside the call
        // raises no signal.
        QCOMPARE(events.size(), 1);
    }

    void receiveAsEvent()
    {
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        const QString path = openObject(a, 3);
        QVERIFY(!path.isEmpty());
        EventLog log;
        QVERIFY(log.listen(a, path));
        QSignalSpy events(&log, &EventLog::event);

        // The Send is the same as for a plain Receive; what differs is that ReceiveAsEvent returns
        // at once and the reply comes with the signal.
        QVERIFY(ok(call(a, path, QStringLiteral("Send"),
                        {QStringLiteral("01M100"), 1, omitted(), false})));
        QVERIFY(
            ok(call(a, path, QStringLiteral("ReceiveAsEvent"), {omitted(), omitted(), var(1000)})));
        QVERIFY(events.wait(10000));
        QCOMPARE(events.at(0).at(0).toString(), QStringLiteral("OnReceive"));
        QVERIFY(events.at(0).at(1).toString().contains(QStringLiteral("c\"TQV318     Ready\"")));
        QCOMPARE(events.at(0).at(2).toInt(), 0);
        // A reply received in the background fills the same items as Receive does, so they can be
        // read by label once the event is in.
        QCOMPARE(call(a, path, QStringLiteral("GetZelbusItem"),
                      {QStringLiteral("c"), QVariant::fromValue<short>(1)})
                     .arguments()
                     .value(0)
                     .toString(),
                 QStringLiteral("TQV318     Ready"));

        // An enquiry nobody answers: the event reports the time-out of Tout, a string here.
        QVERIFY(ok(call(a, path, QStringLiteral("Send"),
                        {QStringLiteral("02M100"), 1, omitted(), false})));
        QVERIFY(ok(call(a, path, QStringLiteral("ReceiveAsEvent"),
                        {omitted(), omitted(), var(QStringLiteral("100"))})));
        // The spy was not cleared, so this second event is at index 1. Its empty data and error 3
        // show that a failed read is reported through the same signal as a good one.
        QVERIFY(events.wait(10000));
        QCOMPARE(events.at(1).at(0).toString(), QStringLiteral("OnReceive"));
        QCOMPARE(events.at(1).at(1).toString(), QString());
        QCOMPARE(events.at(1).at(2).toInt(), 3); // er_TIMEOUT
    }

    void exchangeInOneCall_data()
    {
        // Each row is one Exchange. "open" false closes the port again before the call, "error" is
        // expected both in the reply and in LastError, and empty "labels" means that neither text
        // nor items may come back.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("tout");
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("labels"); // of the items, in order

        QTest::newRow("enquiry") << "01M100" << 1 << omitted() << true << 0 << "bcde";
        QTest::newRow("command, acknowledged in the call")
            << "01M108" << 0 << omitted() << true << 0 << "";
        // Time-out (3), refused Tout (7) and closed port (8) are results of the exchange, not
        // D-Bus errors, so the call itself succeeds in these rows too.
        QTest::newRow("enquiry nobody answers") << "02M100" << 1 << var(100) << true << 3 << "";
        QTest::newRow("Tout as a string")
            << "02M100" << 1 << var(QStringLiteral("100")) << true << 3 << "";
        QTest::newRow("Tout refused") << "01M100" << 1 << var(-1) << true << 7 << "";
        QTest::newRow("port closed") << "01M100" << 1 << omitted() << false << 8 << "";
    }

    void exchangeInOneCall()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QVariant, tout);
        QFETCH(bool, open);
        QFETCH(int, error);
        QFETCH(QString, labels);
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        const QString path = openObject(a, 3);
        QVERIFY(!path.isEmpty());
        // Items of an earlier reply must not come back with a later exchange.
        QVERIFY(!display(a, path).isEmpty());
        // Closed only after display() has filled the items, so that even this row has an earlier
        // reply that could wrongly come back.
        if (!open) QVERIFY(ok(set(a, path, QStringLiteral("PortOpen"), false)));

        const QDBusMessage reply = call(a, path, QStringLiteral("Exchange"),
                                        {text, type, omitted(), omitted(), omitted(), tout});
        QVERIFY(ok(reply));
        // The answer is the whole reply text, the list of label and value pairs, and the error
        // number, so a client needs no further call to read LastError or the items.
        QCOMPARE(reply.signature(), QStringLiteral("sa(ss)i"));
        const QString result = reply.arguments().value(0).toString();
        const auto items = itemsOf(reply.arguments().value(1));
        QCOMPARE(reply.arguments().value(2).toInt(), error);
        QCOMPARE(value(a, path, QStringLiteral("LastError")).toInt(), error);
        // Joining the labels checks their number and order at once: items b, c, d and e give
        // "bcde", while a missing or swapped one gives a different string.
        QString got;
        for (const auto &item : items)
            got += item.first;
        QCOMPARE(got, labels);
        // Rows without items end here, after checking that the text is empty as well. The checks
        // below apply to the answered enquiry.
        if (labels.isEmpty()) {
            QCOMPARE(result, QString());
            return;
        }
        QVERIFY(result.startsWith(QStringLiteral("b\"2x16\"c\"TQV318     Ready\"")));
        // The object's StripQuotes applies, as to GetZelbusItem.
        QCOMPARE(items.at(1).second, QStringLiteral("TQV318     Ready"));
        QCOMPARE(items.at(2).second.mid(4, 1), QString(QChar(0xDF)));
    }

    void exchangeKeepsValuesWhole()
    {
        // A running test shows a bar of 0xFF blocks, where ZelbusValues splits line 2.
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        const QString path = openObject(a, 3);
        QVERIFY(!path.isEmpty());
        // The four optional arguments of Exchange, all left out, appended to text and type by the
        // helper below.
        const QVariantList omit4{omitted(), omitted(), omitted(), omitted()};
        auto exchange = [&](const QString &text, int type) {
            return call(a, path, QStringLiteral("Exchange"), QVariantList{text, type} + omit4);
        };
        QCOMPARE(exchange(QStringLiteral("01M106"), 0).arguments().value(2).toInt(), 0); // Start
        QList<std::pair<QString, QString>> items;
        QTRY_VERIFY_WITH_TIMEOUT(
            (items = itemsOf(exchange(QStringLiteral("01M100"), 1).arguments().value(1)),
             items.size() == 4 && items.at(2).second.contains(QChar(0xFF))),
            10000);
        // GetZelbusItem reads the reply of the last exchange. No other exchange may come between
        // the two, or a moving bar could make the values differ.
        QCOMPARE(items.at(2).second, call(a, path, QStringLiteral("GetZelbusItem"),
                                          {QStringLiteral("d"), QVariant::fromValue<short>(1)})
                                         .arguments()
                                         .value(0)
                                         .toString());
        const QVariant values = value(a, path, QStringLiteral("ZelbusValues"));
        QVERIFY(qvariant_cast<QDBusVariant>(values).variant().toStringList().size() > 5);
        // The simulator outlives this test, so the run is reset and the ready display awaited;
        // later tests compare against that display.
        QCOMPARE(exchange(QStringLiteral("01M107"), 0).arguments().value(2).toInt(), 0); // Reset
        QTRY_COMPARE(display(a, path).value(0), QStringLiteral("TQV318     Ready"));
    }

    void twoClientsWaitSideBySide()
    {
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        QDBusConnection b = m_bus->client(QStringLiteral("b"));
        const QString pathA = openObject(a, 3);
        const QString pathB = openObject(b, 4);
        QVERIFY(!pathA.isEmpty() && !pathB.isEmpty());

        // A waits without limit for a reply that never comes (address 02 gets no answer).
        QVERIFY(ok(call(a, pathA, QStringLiteral("Send"),
                        {QStringLiteral("02M100"), 1, omitted(), false})));
        // Built by hand because the call has to be asynchronous with a time limit of its own,
        // while the call() helper hands back a finished reply.
        QDBusMessage receive = QDBusMessage::createMethodCall(Service, pathA, ControlInterface,
                                                              QStringLiteral("Receive"));
        receive.setArguments({omitted(), omitted(), var(0)});
        // The 60 seconds are the client's limit for the D-Bus reply. QtDBus would by default give
        // up after 25 seconds, which has nothing to do with the server's unlimited wait.
        QDBusPendingCall waiting = a.asyncCall(receive, 60000);

        // Meanwhile B polls its own instrument, and A's object still answers A's other calls.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(display(b, pathB).value(0), QStringLiteral("TQV318     Ready"));
        QCOMPARE(value(a, pathA, QStringLiteral("ReceiveInProgress")).toBool(), true);
        QVERIFY(!waiting.isFinished());

        // AbortRead runs inside the wait and ends it; only then is the Receive answered.
        QVERIFY(ok(call(a, pathA, QStringLiteral("AbortRead"))));
        // The reply is awaited before LastError is read. An aborted Receive is a normal reply with
        // an empty text, and the reason is found in LastError.
        QDBusPendingCallWatcher watcher(waiting);
        watcher.waitForFinished();
        QVERIFY(ok(watcher.reply()));
        QCOMPARE(watcher.reply().arguments().value(0).toString(), QString());
        QCOMPARE(value(a, pathA, QStringLiteral("LastError")).toInt(), 2); // er_ABORTED_READING
    }

    void omittedIsNotEmpty()
    {
        // An omitted Tout takes the object's Timeout; an empty one (0) means no limit at all.
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        const QString omittedPath = openObject(a, 3);
        const QString emptyPath = openObject(a, 4);
        QVERIFY(!omittedPath.isEmpty() && !emptyPath.isEmpty());
        // Gives both objects the same Timeout of 100 and an enquiry to the silent address 02, so
        // the Tout argument is the one difference between the two waits.
        auto silentReceive = [&](const QString &path, const QVariant &tout) {
            set(a, path, QStringLiteral("Timeout"), 100);
            call(a, path, QStringLiteral("Send"), {QStringLiteral("02M100"), 1, omitted(), false});
            QDBusMessage m = QDBusMessage::createMethodCall(Service, path, ControlInterface,
                                                            QStringLiteral("Receive"));
            m.setArguments({omitted(), omitted(), tout});
            return a.asyncCall(m, 60000);
        };
        // The unlimited wait starts first. When the limited one has timed out, the other has thus
        // been waiting at least as long, and its still being unfinished means something.
        QDBusPendingCall unlimited = silentReceive(emptyPath, var(0));
        QDBusPendingCallWatcher limited(silentReceive(omittedPath, omitted()));
        limited.waitForFinished();
        QVERIFY(ok(limited.reply()));
        QCOMPARE(value(a, omittedPath, QStringLiteral("LastError")).toInt(), 3); // er_TIMEOUT

        QVERIFY(!unlimited.isFinished());
        QVERIFY(value(a, emptyPath, QStringLiteral("ReceiveInProgress")).toBool());
        // A wait without limit would keep the object busy, so it is ended here; the 2 in LastError
        // confirms that it was still waiting and had not timed out.
        QVERIFY(ok(call(a, emptyPath, QStringLiteral("AbortRead"))));
        QDBusPendingCallWatcher(unlimited).waitForFinished();
        QCOMPARE(value(a, emptyPath, QStringLiteral("LastError")).toInt(), 2); // er_ABORTED_READING
    }

    void objectsEndWithTheirClient()
    {
        // A script that opens COM3, starts a wait without limit and is killed in the middle.
        const char *script = R"(
import dbus, sys
OMIT = dbus.Array([], signature="v")
IFACE = "org.tqv318.Buslink.clsZelbusControl"
bus = dbus.bus.BusConnection(sys.argv[1])
factory = bus.get_object("org.tqv318.Buslink", "/org/tqv318/Buslink")
obj = bus.get_object("org.tqv318.Buslink", factory.Create(dbus_interface="org.tqv318.Buslink"))
props = dbus.Interface(obj, dbus.PROPERTIES_IFACE)
props.Set(IFACE, "CommPort", 3)
props.Set(IFACE, "PortOpen", True)
zelbus = dbus.Interface(obj, IFACE)
zelbus.Send("02M100", 1, OMIT, False)
print(obj.object_path, props.Get(IFACE, "LastError"), flush=True)
zelbus.Receive(OMIT, OMIT, 0, timeout=3600)
)";
        QProcess client;
        // A Python traceback goes straight to the test's own error output, while standard output
        // stays readable for the one line awaited below.
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(BUSLINK_PYTHON),
                     {QStringLiteral("-c"), QString::fromUtf8(script), m_bus->address()});
        QVERIFY(client.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(client.canReadLine(), 30000);
        // A line such as "/a/b/7 0" splits into the path and the error number, whose line end
        // trimmed() removes. The last section of the path, here "7", is the object's number.
        const QStringList said = QString::fromUtf8(client.readLine()).split(u' ');
        QCOMPARE(said.value(1).trimmed(), QStringLiteral("0"));
        const QString node = said.value(0).section(u'/', -1);

        QDBusConnection d = m_bus->client(QStringLiteral("d"));
        QVERIFY(serverHolds(3));
        // The object exists, as its open port has just shown, but introspection by another client
        // does not list it.
        QVERIFY(!objectNumbers(d).contains(node));
        // The port is held: nobody else opens it.
        const QString other = create(d);
        // Each Set succeeds as a call, even the one that cannot open the port; the refusal shows
        // in PortOpen reading back as false.
        QVERIFY(ok(set(d, other, QStringLiteral("StripQuotes"), true)));
        QVERIFY(ok(set(d, other, QStringLiteral("CommPort"), 3)));
        QVERIFY(ok(set(d, other, QStringLiteral("PortOpen"), true)));
        QCOMPARE(value(d, other, QStringLiteral("PortOpen")).toBool(), false);

        // kill() sends SIGKILL, so the script cannot release its object or close the port. The
        // server has to notice the lost connection itself, in the middle of a wait.
        client.kill();
        QVERIFY(client.waitForFinished(10000));

        // Opening is tried anew at each poll, because the server needs a moment to drop the dead
        // client's object. An attempt refused while COM3 is still held does no harm.
        QTRY_VERIFY_WITH_TIMEOUT((set(d, other, QStringLiteral("PortOpen"), true),
                                  value(d, other, QStringLiteral("PortOpen")).toBool()),
                                 10000);
        QCOMPARE(display(d, other).value(0), QStringLiteral("TQV318     Ready"));
    }

    void otherClientsObjectsAreOutOfReach()
    {
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        QDBusConnection e = m_bus->client(QStringLiteral("e"));
        const QString path = create(a);
        QVERIFY(!path.isEmpty());
        // Get, method call and introspection all give the same error as an object that does not
        // exist, as the released one at the end does. A client thus cannot tell that another's
        // object is there.
        QCOMPARE(errorOf(get(e, path, QStringLiteral("Version"))),
                 QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
        QCOMPARE(errorOf(call(e, path, QStringLiteral("Release"))),
                 QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
        QCOMPARE(errorOf(call(e, path, QStringLiteral("Introspect"), {},
                              QStringLiteral("org.freedesktop.DBus.Introspectable"))),
                 QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
        // The factory lists the caller's own objects, and this client has created none, so the
        // list is empty although the other's object is alive.
        const QDBusMessage mine =
            call(e, FactoryPath, QStringLiteral("Objects"), {}, FactoryInterface);
        QVERIFY(ok(mine));
        QVERIFY(qdbus_cast<QList<QDBusObjectPath>>(mine.arguments().value(0)).isEmpty());
        // Release from the wrong client must have had no effect: the owner can still read its
        // object.
        QVERIFY(value(a, path, QStringLiteral("Version"))
                    .toString()
                    .startsWith(QStringLiteral("3,5,4,")));

        QVERIFY(ok(call(a, path, QStringLiteral("Release"))));
        QCOMPARE(errorOf(get(a, path, QStringLiteral("Version"))),
                 QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
    }

    void badCalls_data()
    {
        // "kind" picks the helper that makes the call. For "set" the first argument is the value,
        // for "get" the arguments are unused, and "says" is a fragment the error message must
        // contain.
        QTest::addColumn<QString>("kind"); // call, get or set
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("says");

        const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
        QTest::newRow("unknown method")
            << "call"
            << "Nope" << QVariantList{} << "org.freedesktop.DBus.Error.UnknownMethod"
            << "Nope";
        QTest::newRow("unknown property")
            << "get"
            << "Nope" << QVariantList{} << "org.freedesktop.DBus.Error.UnknownProperty"
            << "Nope";
        // The block type is the string "1" where an integer belongs; it is refused by the
        // argument's name, not converted.
        QTest::newRow("wrong argument type")
            << "call"
            << "Send"
            << QVariantList{QStringLiteral("01M100"), QStringLiteral("1"), omitted(), false}
            << invalid << "zelbusblocktype";
        // 65537 is 64 KiB (65536) plus one, the shortest text that must be refused.
        QTest::newRow("Exchange with a text beyond 64 KiB")
            << "call"
            << "Exchange"
            << QVariantList{QString(65537, u'x'), 1, omitted(), omitted(), omitted(), omitted()}
            << invalid << "65537 characters";
        // Tout is a bare integer 5 here. It has to be wrapped by var(), since optional arguments
        // travel as variants.
        QTest::newRow("Exchange with a wrong argument type")
            << "call"
            << "Exchange"
            << QVariantList{QStringLiteral("01M100"), 1, omitted(), omitted(), omitted(), 5}
            << invalid << "Tout";
        // The message has to name the expected signature, three variants.
        QTest::newRow("missing arguments") << "call"
                                           << "Receive" << QVariantList{} << invalid << "(vvv)";
        QTest::newRow("optional of no usable type")
            << "call"
            << "Receive" << QVariantList{omitted(), omitted(), var(QVariantList{1, 2})} << invalid
            << "Tout";
        // The euro sign is code 0x20AC, above 0xFF, the highest that one byte of the serial line
        // can carry.
        QTest::newRow("character beyond one byte")
            << "call"
            << "Send" << QVariantList{QStringLiteral("01M1\u20ac"), 0, omitted(), false} << invalid
            << "U+20AC";
        QTest::newRow("text beyond 64 KiB")
            << "set"
            << "Tag" << QVariantList{QString(65537, u'x')} << invalid << "65537 characters";
        // 14 is the first value above the range; the next row takes the first one below it.
        QTest::newRow("BaudRate 14")
            << "set"
            << "BaudRate" << QVariantList{14} << invalid << "BaudRate: 14 is outside 0 to 13";
        QTest::newRow("BaudRate -1")
            << "set"
            << "BaudRate" << QVariantList{-1} << invalid << "outside 0 to 13";
        QTest::newRow("Parity 14") << "set"
                                   << "Parity" << QVariantList{14} << invalid << "Parity";
        QTest::newRow("DataBits 14") << "set"
                                     << "DataBits" << QVariantList{14} << invalid << "DataBits";
        QTest::newRow("StopBits 14") << "set"
                                     << "StopBits" << QVariantList{14} << invalid << "StopBits";
        QTest::newRow("BaudRate as text")
            << "set"
            << "BaudRate" << QVariantList{QStringLiteral("6")} << invalid << "expected an integer";
        // 40000 would fit an unsigned 16-bit number but lies above the signed limit of 32767.
        QTest::newRow("RemotePort beyond 16 bits")
            << "set"
            << "RemotePort" << QVariantList{40000} << invalid << "outside -32768 to 32767";
        // 1 shifted by 40 is 1099511627776, sent as a 64-bit integer. It has to be refused, not
        // cut down to its lower 32 bits, which are 0.
        QTest::newRow("Timeout beyond 32 bits")
            << "set"
            << "Timeout" << QVariantList{qlonglong(1) << 40} << invalid << "Timeout";
        QTest::newRow("PortOpen as number")
            << "set"
            << "PortOpen" << QVariantList{1} << invalid << "boolean";
        // The value has the property's own type, so the refusal can come only from its being
        // read-only.
        QTest::newRow("read-only property") << "set"
                                            << "ReceiveInProgress" << QVariantList{true}
                                            << "org.freedesktop.DBus.Error.PropertyReadOnly"
                                            << "read-only";
        QTest::newRow("write-only property") << "get"
                                             << "SerialStreamOutput" << QVariantList{}
                                             << "org.freedesktop.DBus.Error.PropertyWriteOnly"
                                             << "written";
    }

    void badCalls()
    {
        QFETCH(QString, kind);
        QFETCH(QString, member);
        QFETCH(QVariantList, args);
        QFETCH(QString, error);
        QFETCH(QString, says);
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        // Each row works on a fresh object with the port open, so a setting from an earlier row
        // cannot hide or cause a failure.
        const QString path = openObject(a, 3);
        QVERIFY(!path.isEmpty());

        const QDBusMessage reply = kind == u"call"  ? call(a, path, member, args)
                                   : kind == u"get" ? get(a, path, member)
                                                    : set(a, path, member, args.value(0));
        QCOMPARE(errorOf(reply), error);
        QVERIFY2(reply.errorMessage().contains(says), qPrintable(reply.errorMessage()));

        // Nothing changed and the object goes on working.
        QCOMPARE(value(a, path, QStringLiteral("BaudRate")).toInt(), 6);
        QCOMPARE(display(a, path).value(0), QStringLiteral("TQV318     Ready"));
    }

    void typeLibraryMatchesTheServer()
    {
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        // The port stays closed in this test: introspection and every readable property have to
        // answer without one.
        const QString path = create(a);
        QVERIFY(!path.isEmpty());
        // The factory and the control object are different nodes, each with a library file of its
        // own.
        const struct
        {
            QString path, interface, file;
        } nodes[] = {
            {FactoryPath, FactoryInterface,
             QStringLiteral(BUSLINK_TYPELIB_DIR "/org.tqv318.Buslink.xml")},
            {path, ControlInterface,
             QStringLiteral(BUSLINK_TYPELIB_DIR "/org.tqv318.Buslink.clsZelbusControl.xml")},
        };
        for (const auto &n : nodes) {
            const QString file = canonical(readSource(n.file), n.interface);
            // Without this check, a missing file and an interface missing from the server would
            // both give an empty string and compare as equal.
            QVERIFY2(!file.isEmpty(), qPrintable(n.file));
            const QDBusMessage served = call(a, n.path, QStringLiteral("Introspect"), {},
                                             QStringLiteral("org.freedesktop.DBus.Introspectable"));
            QVERIFY(ok(served));
            QCOMPARE(canonical(served.arguments().value(0).toString(), n.interface), file);
        }

        // Every readable property answers with the type the library gives it.
        QXmlStreamReader r(readSource(
            QStringLiteral(BUSLINK_TYPELIB_DIR "/org.tqv318.Buslink.clsZelbusControl.xml")));
        int properties = 0, methods = 0, signalCount = 0;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == u"method") ++methods;
            if (r.isStartElement() && r.name() == u"signal") ++signalCount;
            // Just the property elements go on from here; methods and signals have been counted
            // above.
            if (!r.isStartElement() || r.name() != u"property") continue;
            ++properties;
            const QString name = r.attributes().value(QLatin1String("name")).toString();
            const QString type = r.attributes().value(QLatin1String("type")).toString();
            // Write-only properties count towards the total but cannot be read, so their type is
            // compared by introspection alone.
            if (!r.attributes().value(QLatin1String("access")).contains(u"read")) continue;
            // value() gives an invalid QVariant when the Get fails, so a property that is declared
            // but not served is reported by name.
            const QVariant v = value(a, path, name);
            QVERIFY2(v.isValid(), qPrintable(name));
            QCOMPARE(signatureOfValue(v), type);
        }
        // The class's 67 members: 56 gets and puts of 34 properties, 11 methods; and Release and
        // Exchange.
        QCOMPARE(properties, 34);
        QCOMPARE(methods, 13);
        QCOMPARE(signalCount, 2);
    }

    void gdbusExchange()
    {
        // One connection, one call: what a shell line does.
        QProcess gdbus;
        // The factory's own Exchange takes the port number, the text and the block type. The shell
        // user creates no object and sets no property first.
        gdbus.start(QStringLiteral("gdbus"),
                    {QStringLiteral("call"), QStringLiteral("--address"), m_bus->address(),
                     QStringLiteral("--dest"), Service, QStringLiteral("--object-path"),
                     FactoryPath, QStringLiteral("--method"),
                     QStringLiteral("org.tqv318.Buslink.Exchange"), QStringLiteral("3"),
                     QStringLiteral("01M100"), QStringLiteral("1")});
        QVERIFY(gdbus.waitForFinished(30000));
        const QByteArray out = gdbus.readAllStandardOutput();
        // gdbus prints the reply as a tuple in GVariant text form, with strings in single quotes,
        // so the double quotes of the instrument's reply appear as they are. The tuple ends with
        // the error number, here 0.
        QVERIFY2(out.startsWith("('b\"2x16\"c\"TQV318     Ready\""), out.constData());
        QVERIFY(out.trimmed().endsWith(", 0)"));
    }

    void cleanupTestCase()
    {
        // When the bus goes, the server goes with it.
        m_bus->stop();
        if (m_serverPid > 0) {
            // A process has ended when its stat file is gone or its state is Z. The state follows
            // the name in brackets, as in "1234 (name) Z 1", so a zombie not yet reaped by its
            // parent does not count as running.
            auto running = [this] {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(m_serverPid));
                return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
            };
            // Nothing here ends the server directly. It has to exit on its own once the bus is
            // gone, so it is given up to 15 seconds.
            QTRY_VERIFY_WITH_TIMEOUT(!running(), 15000);
        }
    }
};

// Runs the tests under a QCoreApplication: they need an event loop for D-Bus and the child
// processes, but no display.
QTEST_GUILESS_MAIN(TestBuslinkServer)
#include "tst_buslink_server.moc"
