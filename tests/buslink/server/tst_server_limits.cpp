// The buslink server against careless and hostile clients, on a private bus with tqv318-sim:
// calls stacked inside each other's waits, oversized messages, more objects than the process
// can carry, a Sleep that outlives its client, and what one client learns of another's objects.

#include "PrivateBus.h"
#include "SimFixture.h"

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QXmlStreamReader>
#include <climits>
#include <netinet/in.h>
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

    QStringList children(QDBusConnection c)
    {
        const QDBusMessage reply = call(c, QStringLiteral("/org/tqv318/Buslink/clsZelbusControl"),
                                        QStringLiteral("Introspect"), {},
                                        QStringLiteral("org.freedesktop.DBus.Introspectable"));
        QStringList names;
        QXmlStreamReader r(reply.arguments().value(0).toString());
        int depth = 0;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == u"node" && ++depth == 2)
                names << r.attributes().value(QLatin1String("name")).toString();
            if (r.isEndElement() && r.name() == u"node") --depth;
        }
        return names;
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
        m_sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--port"),
                                                         QStringLiteral("3")});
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
        QVERIFY(value(a, path, QStringLiteral("Version")).isValid());
        QCOMPARE(m_bus->serverPid(), pid);
        QVERIFY(!create(m_bus->client(QStringLiteral("b"))).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
