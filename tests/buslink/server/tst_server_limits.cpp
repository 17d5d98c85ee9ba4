// The buslink server against careless and hostile clients, on a private bus with tqv318-sim:
// calls stacked inside each other's waits, oversized messages, more objects than the process
// can carry, a Sleep that outlives its client, and what one client learns of another's objects.

#include "PrivateBus.h"
#include "SimFixture.h"

#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QXmlStreamReader>
#include <cerrno>
#include <climits>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace dbusx;

namespace {

const QString LimitsExceeded = QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded");
const QString InvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

bool ok(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    qWarning("call failed: %s: %s", qPrintable(reply.errorName()),
             qPrintable(reply.errorMessage()));
    return false;
}

QDBusMessage setMessage(const QString &path, const QString &property, const QVariant &v)
{
    QDBusMessage m = QDBusMessage::createMethodCall(
        Service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    m.setArguments({ControlInterface, property, var(v)});
    return m;
}

QDBusMessage methodMessage(const QString &path, const QString &member, const QVariantList &args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(Service, path, ControlInterface, member);
    m.setArguments(args);
    return m;
}

int countErrors(const QList<QDBusPendingCall> &calls, const QString &name)
{
    int n = 0;
    for (const QDBusPendingCall &c : calls)
        if (c.isFinished() && c.isError() && c.error().name() == name) ++n;
    return n;
}

bool allFinished(const QList<QDBusPendingCall> &calls)
{
    return std::all_of(calls.cbegin(), calls.cend(),
                       [](const QDBusPendingCall &c) { return c.isFinished(); });
}

// A TCP port whose connects never complete: a listener with a full accept queue drops them.
class HangingListener
{
public:
    ~HangingListener()
    {
        for (int fd : {m_filler, m_listener})
            if (fd >= 0) ::close(fd);
    }
    bool start()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        return ::connect(m_filler, reinterpret_cast<sockaddr *>(&a), len) == 0;
    }
    // Lets the waiting connects complete: room in the queue, for the next SYN they resend.
    void admit()
    {
        ::close(::accept(m_listener, nullptr, nullptr));
        ::listen(m_listener, 64);
    }
    // As the object's RemotePort takes it: the port's 16 bits.
    short port() const { return short(m_port); }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

} // namespace

class TestServerLimits : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<PrivateBus> m_bus;

    QString portsDir() const { return m_sim->portsDir() + QStringLiteral("/ports"); }

    bool serverHoldsPort(PrivateBus &bus)
    {
        const qint64 pid = bus.serverPid();
        if (pid <= 0) return false;
        const QString device = QFileInfo(m_sim->comPath(3)).canonicalFilePath();
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System))
            if (QFile::symLinkTarget(fds + u'/' + fd) == device) return true;
        return false;
    }

    // The id of the server's thread of `object`, or -1.
    static qint64 objectThread(qint64 pid, const QString &object)
    {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        const QByteArray name = QByteArrayLiteral("bus ") + object.section(u'/', -1).toUtf8();
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + u'/' + task + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
                return task.toLongLong();
        }
        return -1;
    }

    // Whether COM3 can be opened by a new object of `c`.
    bool portOpens(QDBusConnection c)
    {
        const QString path = create(c);
        const bool opened = ok(set(c, path, QStringLiteral("CommPort"), 3)) &&
                            ok(set(c, path, QStringLiteral("PortOpen"), true)) &&
                            value(c, path, QStringLiteral("PortOpen")).toBool();
        call(c, path, QStringLiteral("Release"));
        return opened;
    }

private slots:
    void initTestCase()
    {
        m_sim = std::make_unique<SimProcess>(
            QStringList{QStringLiteral("--port"), QStringLiteral("3")});
        QVERIFY(m_sim->start());
        m_bus = std::make_unique<PrivateBus>(portsDir());
        QVERIFY(m_bus->start());
    }

    void cleanup()
    {
        for (const char *name : {"a", "b", "c"})
            m_bus->dropClient(QString::fromLatin1(name));
        QTRY_VERIFY_WITH_TIMEOUT(!serverHoldsPort(*m_bus), 15000);
    }

    void nestedWaitsAreBounded()
    {
        // Each PortOpen of an object on a port that never connects waits, and lets the next
        // call of the same object run inside its wait.
        HangingListener listener;
        QVERIFY(listener.start());
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        const QString path = create(a);
        QVERIFY(!path.isEmpty());
        QVERIFY(ok(set(a, path, QStringLiteral("PortType"), 1)));
        QVERIFY(ok(set(a, path, QStringLiteral("RemoteHost"), QStringLiteral("127.0.0.1"))));
        QVERIFY(ok(set(a, path, QStringLiteral("RemotePort"), listener.port())));
        QVERIFY(ok(set(a, path, QStringLiteral("ConnectTimeout"), short(30000))));
        const qint64 pid = m_bus->serverPid();

        QList<QDBusPendingCall> calls;
        for (int i = 0; i < 20; ++i)
            calls << a.asyncCall(setMessage(path, QStringLiteral("PortOpen"), true), 120000);
        // Eight run inside each other's waits; the twelve beyond are refused at once.
        QTRY_COMPARE_WITH_TIMEOUT(countErrors(calls, LimitsExceeded), 12, 20000);
        // What never waits still runs inside the waits.
        QVERIFY(value(a, path, QStringLiteral("ReceiveInProgress")).isValid());
        QVERIFY(ok(call(a, path, QStringLiteral("AbortRead"))));

        // A flood of calls without answers, each inside the one before: the server stays up.
        for (int i = 0; i < 20000; ++i)
            QVERIFY(a.send(setMessage(path, QStringLiteral("PortOpen"), true)));
        // Behind the 20,000: on two busy cores that can take longer than the usual call limit.
        // A call that finds the object's queue full is refused, which is an answer too; once the
        // flood has been taken, the object answers as before.
        QDBusMessage version = QDBusMessage::createMethodCall(
            Service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        version << ControlInterface << QStringLiteral("Version");
        QDBusMessage answer = a.call(version, QDBus::Block, 180000);
        QVERIFY2(answer.type() == QDBusMessage::ReplyMessage || answer.errorName() == LimitsExceeded,
                 qPrintable(answer.errorMessage()));
        QTRY_VERIFY2_WITH_TIMEOUT(
            (answer = a.call(version, QDBus::Block, 180000)).type() == QDBusMessage::ReplyMessage,
            qPrintable(answer.errorMessage()), 180000);
        QCOMPARE(m_bus->serverPid(), pid);
        QVERIFY(!create(m_bus->client(QStringLiteral("b"))).isEmpty());

        // Once the connects go through, the waits end and a Release ends the object.
        listener.admit();
        QVERIFY(ok(call(a, path, QStringLiteral("Release"))));
        QTRY_VERIFY_WITH_TIMEOUT(objectThread(pid, path) < 0, 30000);
    }

    void introspectionShowsOwnObjects()
    {
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        QDBusConnection b = m_bus->client(QStringLiteral("b"));
        QDBusConnection c = m_bus->client(QStringLiteral("c"));
        const QStringList mine = {create(a).section(u'/', -1), create(a).section(u'/', -1)};
        const QString theirs = create(b).section(u'/', -1);
        QCOMPARE(objectNumbers(a), mine);
        QCOMPARE(objectNumbers(b), QStringList{theirs});
        QCOMPARE(objectNumbers(c), QStringList{});
    }

    void oversizedCallsKeepTheBusRead_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("payload"); // text: one long text; texts, numbers: many short
        QTest::addColumn<int>("size");        // characters, or items of the list
        QTest::addColumn<bool>("behindSleep");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("limit"); // the limit the error names
        QTest::addColumn<int>("refused");   // the rest wait their turn
        // libdbus stops reading past 63 MiB of received messages still held.
        QTest::newRow("one of 64 MiB") << 1 << "text" << (64 << 20) + 16 << false << InvalidArgs
                                       << "65536" << 1;
        QTest::newRow("eight of 10 MB behind a Sleep")
            << 8 << "text" << 10000000 << true << InvalidArgs << "65536" << 8;
        // Every text short enough, or no text at all: the call's whole size is what is refused.
        QTest::newRow("eight of 320 short texts behind a Sleep")
            << 8 << "texts" << 320 << true << LimitsExceeded << "1048576" << 8;
        QTest::newRow("eight of 2.5 million numbers behind a Sleep")
            << 8 << "numbers" << 2500000 << true << LimitsExceeded << "1048576" << 8;
        // Each one allowed, but together more than a queue holds: three of 300 KB wait.
        QTest::newRow("eight of 300 KB behind a Sleep")
            << 8 << "texts" << 75 << true << LimitsExceeded << "1048576" << 5;
    }

    void oversizedCallsKeepTheBusRead()
    {
        QFETCH(int, count);
        QFETCH(QString, payload);
        QFETCH(int, size);
        QFETCH(bool, behindSleep);
        QFETCH(QString, error);
        QFETCH(QString, limit);
        QFETCH(int, refused);
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        const QString path = create(a);
        QVERIFY(!path.isEmpty());

        QDBusPendingCall sleeping = QDBusPendingCall::fromCompletedCall(QDBusMessage());
        if (behindSleep)
            sleeping =
                a.asyncCall(methodMessage(path, QStringLiteral("Sleep"), {INT_MAX}), INT_MAX);
        QList<QDBusPendingCall> calls;
        QVariant tag;
        if (payload == u"text")
            tag = QString(size, u'x');
        else if (payload == u"texts")
            tag = QStringList(size, QString(4000, u'x'));
        else
            tag = QVariant::fromValue(QList<int>(size, 7));
        for (int i = 0; i < count; ++i)
            calls << a.asyncCall(setMessage(path, QStringLiteral("Tag"), tag), 120000);
        QTRY_COMPARE_WITH_TIMEOUT(countErrors(calls, error), refused, 60000);
        const auto first = std::find_if(calls.cbegin(), calls.cend(),
                                        [](const QDBusPendingCall &c) { return c.isError(); });
        QVERIFY2(first->error().message().contains(limit), qPrintable(first->error().message()));
        // Refused without a place in the object's queue: the Sleep still runs.
        QCOMPARE(sleeping.isFinished(), !behindSleep);

        // The server goes on reading its connection: another client is served.
        QDBusConnection b = m_bus->client(QStringLiteral("b"));
        QVERIFY(!create(b).isEmpty());
        if (!behindSleep) QCOMPARE(value(a, path, QStringLiteral("Tag")).toString(), QString());
        QVERIFY(ok(call(a, path, QStringLiteral("Release"))));
        QTRY_VERIFY(sleeping.isFinished());
        // The calls that waited are answered too, whatever the answer.
        QTRY_VERIFY(allFinished(calls));
    }

    void sleepEndsWithItsClient_data()
    {
        QTest::addColumn<QString>("end"); // how the client leaves its sleeping object
        QTest::newRow("Release") << "release";
        QTest::newRow("disconnect") << "disconnect";
        QTest::newRow("kill -9") << "kill";
    }

    void sleepEndsWithItsClient()
    {
        QFETCH(QString, end);
        // A script that holds COM3 and sleeps for 24 days.
        const char *script = R"(
import dbus, sys
IFACE = "org.tqv318.Buslink.clsZelbusControl"
bus = dbus.bus.BusConnection(sys.argv[1])
factory = bus.get_object("org.tqv318.Buslink", "/org/tqv318/Buslink")
obj = bus.get_object("org.tqv318.Buslink", factory.Create(dbus_interface="org.tqv318.Buslink"))
props = dbus.Interface(obj, dbus.PROPERTIES_IFACE)
props.Set(IFACE, "CommPort", 3)
props.Set(IFACE, "PortOpen", True)
print(props.Get(IFACE, "LastError"), flush=True)
dbus.Interface(obj, IFACE).Sleep(2147483647, timeout=3600)
)";
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        QProcess client;
        QString path;
        QDBusPendingCall sleeping = QDBusPendingCall::fromCompletedCall(QDBusMessage());
        if (end == u"kill") {
            client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            client.start(QStringLiteral(BUSLINK_PYTHON),
                         {QStringLiteral("-c"), QString::fromUtf8(script), m_bus->address()});
            QVERIFY(client.waitForStarted(10000));
            QTRY_VERIFY_WITH_TIMEOUT(client.canReadLine(), 30000);
            QCOMPARE(client.readLine().trimmed(), QByteArray("0"));
        } else {
            path = create(a);
            QVERIFY(ok(set(a, path, QStringLiteral("CommPort"), 3)));
            QVERIFY(ok(set(a, path, QStringLiteral("PortOpen"), true)));
            sleeping =
                a.asyncCall(methodMessage(path, QStringLiteral("Sleep"), {INT_MAX}), INT_MAX);
        }
        QTRY_VERIFY(serverHoldsPort(*m_bus));
        QDBusConnection b = m_bus->client(QStringLiteral("b"));
        QVERIFY(!portOpens(b));

        if (end == u"release") {
            QVERIFY(ok(call(a, path, QStringLiteral("Release"))));
            QTRY_VERIFY(sleeping.isFinished());
        } else if (end == u"disconnect") {
            // The connection closes once nothing of it is left in this process.
            sleeping = QDBusPendingCall::fromCompletedCall(QDBusMessage());
            a = QDBusConnection(QString());
            m_bus->dropClient(QStringLiteral("a"));
        } else {
            client.kill();
            QVERIFY(client.waitForFinished(10000));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!serverHoldsPort(*m_bus), 10000);
        QVERIFY(portOpens(b));
    }

    void capsBelowTheDescriptorLimit_data()
    {
        QTest::addColumn<int>("soft");
        QTest::addColumn<int>("hard");
        QTest::addColumn<int>("objects"); // asked for, by four clients
        QTest::addColumn<bool>("refused");
        QTest::newRow("soft limit below the hard one") << 128 << 4096 << 200 << false;
        QTest::newRow("hard limit low") << 128 << 128 << 200 << true;
    }

    void capsBelowTheDescriptorLimit()
    {
        QFETCH(int, soft);
        QFETCH(int, hard);
        QFETCH(int, objects);
        QFETCH(bool, refused);
        PrivateBus bus(portsDir());
        bus.setDescriptorLimit(quint64(soft), quint64(hard));
        QVERIFY(bus.start());
        QStringList made;
        int limited = 0;
        for (int i = 0; i < objects; ++i) {
            QDBusConnection c = bus.client(QStringLiteral("c%1").arg(i % 4));
            const QDBusMessage reply =
                call(c, FactoryPath, QStringLiteral("Create"), {}, FactoryInterface);
            if (reply.type() == QDBusMessage::ReplyMessage)
                made << qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
            else if (reply.errorName() == LimitsExceeded)
                ++limited;
            else
                QFAIL(qPrintable(reply.errorName() + u' ' + reply.errorMessage()));
        }
        QCOMPARE(limited > 0, refused);
        QCOMPARE(made.size() + limited, objects);
        // Every object the server gave out still answers.
        for (int i = 0; i < made.size(); ++i)
            QVERIFY(value(bus.client(QStringLiteral("c%1").arg(i % 4)), made.at(i),
                          QStringLiteral("Version"))
                        .isValid());
    }

    // Thousands of calls in turn leave the server's memory where it was. Two tables, which run
    // side by side.
    void memoryStaysFlatOverExchanges_data()
    {
        memoryRows();
        QTest::newRow("Send and Receive of an enquiry")
            << QStringList{QStringLiteral("Send"), QStringLiteral("Receive")} << true << 3000;
        QTest::newRow("Send") << QStringList{QStringLiteral("Send")} << false << 8000;
    }
    void memoryStaysFlatOverExchanges() { memoryStaysFlat(); }
    void memoryStaysFlatOverReads_data()
    {
        memoryRows();
        QTest::newRow("Receive") << QStringList{QStringLiteral("Receive")} << false << 8000;
        QTest::newRow("ReceiveAsEvent")
            << QStringList{QStringLiteral("ReceiveAsEvent")} << false << 8000;
    }
    void memoryStaysFlatOverReads() { memoryStaysFlat(); }

    void createLeavesPriorityAlone()
    {
        // The server sets its priority once; a Create must not go through every thread again.
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        const QString first = create(a);
        QVERIFY(!first.isEmpty());
        const qint64 pid = m_bus->serverPid();
        const qint64 tid = objectThread(pid, first);
        QVERIFY(tid > 0);
        // Lowering a thread's priority needs no privilege; raising it back does.
        QCOMPARE(setpriority(PRIO_PROCESS, id_t(tid), 10), 0);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!create(a).isEmpty());
        errno = 0;
        QCOMPARE(getpriority(PRIO_PROCESS, id_t(tid)), 10);
    }

    void cleanupTestCase()
    {
        // The server ends with its bus, and the sanitizers' checks at its exit find nothing.
        const qint64 pid = m_bus->serverPid();
        m_bus->stop();
        auto running = [pid] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
        };
        QTRY_VERIFY_WITH_TIMEOUT(!running(), 15000);
        const QByteArray said = m_bus->errors();
        QVERIFY2(!said.contains("Sanitizer") && !said.contains("did not end"), said.constData());
    }

private:
    static void memoryRows()
    {
        QTest::addColumn<QStringList>("members"); // called in turn, options left out
        QTest::addColumn<bool>("portOpen");
        QTest::addColumn<int>("rounds");
    }

    void memoryStaysFlat()
    {
        QFETCH(QStringList, members);
        QFETCH(bool, portOpen);
        QFETCH(int, rounds);
        QDBusConnection a = m_bus->client(QStringLiteral("a"));
        const QString path = create(a);
        QVERIFY(!path.isEmpty());
        if (portOpen) {
            QVERIFY(ok(set(a, path, QStringLiteral("CommPort"), 3)));
            QVERIFY(ok(set(a, path, QStringLiteral("PortOpen"), true)));
        }
        const QHash<QString, QVariantList> args = {
            {QStringLiteral("Send"), {QStringLiteral("01M101"), 1, omitted(), false}},
            {QStringLiteral("Receive"), {omitted(), omitted(), omitted()}},
            {QStringLiteral("ReceiveAsEvent"), {omitted(), omitted(), omitted()}},
        };
        const qint64 pid = m_bus->serverPid();
        auto rss = [pid] {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            if (!status.open(QIODevice::ReadOnly)) return qint64(-1);
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    return line.mid(6).trimmed().split(' ')[0].toLongLong();
            return qint64(-1);
        };
        auto drive = [&](int n) {
            for (int i = 0; i < n; ++i)
                for (const QString &m : members)
                    if (!ok(call(a, path, m, args.value(m)))) return false;
            return true;
        };
        QVERIFY(drive(rounds / 10)); // what the first calls allocate for good
        const qint64 before = rss();
        QVERIFY(drive(rounds));
        const qint64 after = rss();
        QVERIFY(before > 0 && after > 0);
#if defined(__SANITIZE_ADDRESS__)
        // Freed memory stays in the sanitizer's quarantine; its leak check at the server's exit
        // reports what the calls lost.
        QSKIP("memory under the address sanitizer is no measure of a leak");
#endif
        qInfo("server memory %lld kB before, %lld kB after %d rounds", before, after, rounds);
        QVERIFY2(after - before < 1024,
                 qPrintable(QStringLiteral("grew by %1 kB").arg(after - before)));
    }
};

QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
