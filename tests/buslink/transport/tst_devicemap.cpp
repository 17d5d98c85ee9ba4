// COM numbers and devices: the probe, what an entry resolves to, numbers for new adapters.

#include "PtyPeer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <buslink/SerialDeviceMap.h>
#include <QScopeGuard>
#include <QSet>
#include <atomic>
#include <mutex>
#include <thread>
#include <unistd.h>

using buslink::SerialDeviceMap;
using Status = SerialDeviceMap::Status;

namespace {

// A made-up /dev and /sys: tty nodes are links to real character devices.
class FakeSystem
{
public:
    FakeSystem()
    {
        QDir(root.path()).mkpath(QStringLiteral("dev/serial/by-id"));
        qputenv("BUSLINK_SYSTEM_ROOT", QFile::encodeName(root.path()));
    }
    ~FakeSystem() { qunsetenv("BUSLINK_SYSTEM_ROOT"); }

    void addTty(const QString &name, const QString &realDevice, const QString &type = QString())
    {
        QDir(root.path()).mkpath(QStringLiteral("sys/class/tty/") + name);
        if (!type.isEmpty()) {
            QFile f(root.filePath(QStringLiteral("sys/class/tty/%1/type").arg(name)));
            f.open(QIODevice::WriteOnly);
            f.write(type.toLatin1());
        }
        QFile::link(realDevice, root.filePath(QStringLiteral("dev/") + name));
    }
    void addById(const QString &id, const QString &tty)
    {
        QFile::link(root.filePath(QStringLiteral("dev/") + tty),
                    root.filePath(QStringLiteral("dev/serial/by-id/") + id));
    }
    void removeTty(const QString &name)
    {
        QFile::remove(root.filePath(QStringLiteral("dev/") + name));
        QDir(root.filePath(QStringLiteral("sys/class/tty/") + name)).removeRecursively();
    }
    QTemporaryDir root;
};

// The user's own map under a temporary XDG_CONFIG_HOME, filled automatically.
class AutomaticMap
{
public:
    AutomaticMap()
    {
        qunsetenv("BUSLINK_PORTS_DIR");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    }
    ~AutomaticMap() { qunsetenv("XDG_CONFIG_HOME"); }
    QString linkOf(int n) const
    {
        return QFileInfo(SerialDeviceMap::folder() + QStringLiteral("/COM%1").arg(n))
            .symLinkTarget();
    }
    QTemporaryDir home;
};

} // namespace

class tst_DeviceMap : public QObject
{
    Q_OBJECT
private slots:
    void probeAndResolve_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("probe");
        QTest::addColumn<int>("status");
        // Present for the probe (a stat), but no serial device when resolved.
        QTest::newRow("character device") << "/dev/null" << true << int(Status::NotADevice);
        QTest::newRow("dangling link") << "/dev/no-such-tty" << false << int(Status::Missing);
        QTest::newRow("regular file") << "/etc/hostname" << false << int(Status::NotADevice);
        QTest::newRow("folder") << "/tmp" << false << int(Status::NotADevice);
        QTest::newRow("no entry") << "" << false << int(Status::NotMapped);
    }

    void probeAndResolve()
    {
        QFETCH(QString, target);
        testsupport::PortMap map;
        if (!target.isEmpty()) map.add(4, target);
        QTEST(SerialDeviceMap::probe(4), "probe");
        const SerialDeviceMap::Entry e = SerialDeviceMap::resolve(4);
        QTEST(int(e.status), "status");
        QCOMPARE(e.name, QStringLiteral("COM4"));
        if (!target.isEmpty()) QCOMPARE(e.target, target);
        QCOMPARE(SerialDeviceMap::describe(e).isEmpty(), e.status == Status::Ok);
    }

    void numbersOutsideTheRange()
    {
        testsupport::PortMap map;
        QVERIFY(!SerialDeviceMap::probe(0));
        QVERIFY(!SerialDeviceMap::probe(256));
        QVERIFY(!SerialDeviceMap::probe(-1));
        QCOMPARE(SerialDeviceMap::resolve(0).status, Status::NotMapped);
    }

    // A private map is that folder alone: listed in number order, nothing added to it.
    void privateMapIsListedAsItIs()
    {
        testsupport::PortMap map;
        FakeSystem sys;
        sys.addTty(QStringLiteral("ttyUSB0"), QStringLiteral("/dev/zero"));
        map.add(12, QStringLiteral("/dev/null"));
        map.add(2, QStringLiteral("/dev/gone"));
        QFile::link(QStringLiteral("/dev/null"), map.dir() + QStringLiteral("/COM2x"));
        QVERIFY(!SerialDeviceMap::automatic());
        const auto entries = SerialDeviceMap::list();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].name, QStringLiteral("COM2"));
        QCOMPARE(entries[0].status, Status::Missing);
        QCOMPARE(entries[1].name, QStringLiteral("COM12"));
        QCOMPARE(entries[1].status, Status::Ok);
    }

    // New adapters get the lowest free number (on-board UARTs from 1, USB from 3), keyed by their
    // by-id name, and keep it when they come back.
    void newDevicesGetNumbersAndKeepThem()
    {
        FakeSystem sys;
        AutomaticMap user;
        sys.addTty(QStringLiteral("ttyS0"), QStringLiteral("/dev/null"), QStringLiteral("4"));
        sys.addTty(QStringLiteral("ttyS1"), QStringLiteral("/dev/null"), QStringLiteral("0"));
        sys.addTty(QStringLiteral("ttyUSB0"), QStringLiteral("/dev/zero"));
        sys.addById(QStringLiteral("usb-FTDI_TTL232R_A1-if00-port0"), QStringLiteral("ttyUSB0"));
        sys.addTty(QStringLiteral("ttyACM0"), QStringLiteral("/dev/full"));

        SerialDeviceMap::refresh();
        QCOMPARE(user.linkOf(1), sys.root.filePath(QStringLiteral("dev/ttyS0")));
        QVERIFY(user.linkOf(2).isEmpty()); // ttyS1 has no UART behind it
        QCOMPARE(user.linkOf(3), sys.root.filePath(QStringLiteral(
                                     "dev/serial/by-id/usb-FTDI_TTL232R_A1-if00-port0")));
        QCOMPARE(user.linkOf(4), sys.root.filePath(QStringLiteral("dev/ttyACM0")));

        // Unplugged: the entry stays and the probe fails; plugged in again: the same number.
        sys.removeTty(QStringLiteral("ttyUSB0"));
        QVERIFY(!SerialDeviceMap::probe(3));
        QCOMPARE(SerialDeviceMap::resolve(3).status, Status::Missing);
        sys.addTty(QStringLiteral("ttyUSB0"), QStringLiteral("/dev/zero"));
        SerialDeviceMap::refresh();
        QVERIFY(SerialDeviceMap::probe(3));
        QCOMPARE(SerialDeviceMap::list().size(), 3);

        // A second adapter takes the next free number.
        sys.addTty(QStringLiteral("ttyUSB1"), QStringLiteral("/dev/random"));
        sys.addById(QStringLiteral("usb-Prolific_B2-if00-port0"), QStringLiteral("ttyUSB1"));
        SerialDeviceMap::refresh();
        QCOMPARE(user.linkOf(5),
                 sys.root.filePath(QStringLiteral("dev/serial/by-id/usb-Prolific_B2-if00-port0")));
    }

    // An adapter plugged in while the program runs gets its number without anyone listing ports.
    void pluggedInLaterIsNumbered()
    {
        FakeSystem sys;
        AutomaticMap user;
        SerialDeviceMap::watch();
        QVERIFY(!SerialDeviceMap::probe(3));
        sys.addTty(QStringLiteral("ttyUSB0"), QStringLiteral("/dev/zero"));
        sys.addById(QStringLiteral("usb-FTDI_Late-if00-port0"), QStringLiteral("ttyUSB0"));
        QTRY_VERIFY_WITH_TIMEOUT(SerialDeviceMap::probe(3), 10000);
        QCOMPARE(user.linkOf(3),
                 sys.root.filePath(QStringLiteral("dev/serial/by-id/usb-FTDI_Late-if00-port0")));
    }

    // Bus objects made on several threads at once (a service's sessions) each refresh the map:
    // every device gets one entry, and nobody is told an entry could not be added.
    void refreshedFromSeveralThreadsAtOnce()
    {
        FakeSystem sys;
        AutomaticMap user;
        constexpr int devices = 16;
        QDir(sys.root.path()).mkpath(QStringLiteral("real"));
        for (int i = 0; i < devices; ++i) {
            const QString real = sys.root.filePath(QStringLiteral("real/serial%1").arg(i));
            QFile(real).open(QIODevice::WriteOnly);
            sys.addTty(QStringLiteral("ttyUSB%1").arg(i), real);
        }
        static std::mutex lock;
        static QStringList warnings;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &, const QString &text) {
                if (type != QtWarningMsg) return;
                const std::lock_guard<std::mutex> l(lock);
                warnings << text;
            });
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });

        for (int round = 0; round < 20; ++round) {
            QDir(SerialDeviceMap::folder()).removeRecursively();
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([&ready] {
                    ++ready;
                    while (ready.load() < 4) {
                    }
                    SerialDeviceMap::refresh();
                });
            for (std::thread &t : threads)
                t.join();
            const std::lock_guard<std::mutex> l(lock);
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
            QSet<QString> targets;
            for (const SerialDeviceMap::Entry &e : SerialDeviceMap::list())
                targets.insert(e.target);
            QCOMPARE(targets.size(), devices);
            QCOMPARE(SerialDeviceMap::list().size(), devices);
        }
    }

    // An entry a user made by hand keeps its number; the device it names is not added again.
    void handMadeEntriesAreKept()
    {
        FakeSystem sys;
        AutomaticMap user;
        sys.addTty(QStringLiteral("ttyUSB0"), QStringLiteral("/dev/zero"));
        QDir().mkpath(SerialDeviceMap::folder());
        QFile::link(sys.root.filePath(QStringLiteral("dev/ttyUSB0")),
                    SerialDeviceMap::folder() + QStringLiteral("/COM9"));
        SerialDeviceMap::refresh();
        QCOMPARE(SerialDeviceMap::list().size(), 1);
        QCOMPARE(SerialDeviceMap::list().first().number, 9);
    }

    // A device this user may not open is told apart from one that is not there.
    void permissionDenied()
    {
        testsupport::PortMap map;
        testsupport::PtyPeer peer(map, 6);
        QVERIFY(peer.isValid());
        QFile::setPermissions(peer.slavePath(), QFile::ReadOwner | QFile::WriteOwner);
        QFile::setPermissions(map.dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther);
        QProcess tool;
        QStringList args{QStringLiteral(BUSLINK_TOOL), QStringLiteral("ports")};
        QString program = args.takeFirst();
        if (::geteuid() == 0) {
            // root may open anything: ask as an ordinary user.
            args.prepend(program);
            args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups")} +
                   args;
            program = QStringLiteral("setpriv");
            QFile::setPermissions(peer.slavePath(), QFile::ReadOwner | QFile::WriteOwner);
        } else {
            QFile::setPermissions(peer.slavePath(), QFileDevice::Permissions());
        }
        tool.start(program, args);
        QVERIFY(tool.waitForFinished(10000));
        const QString out = QString::fromLocal8Bit(tool.readAllStandardOutput());
        QVERIFY2(out.contains(QLatin1String("COM6")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("permission denied")), qPrintable(out));

        args.replace(args.indexOf(QStringLiteral("ports")), QStringLiteral("enquire"));
        args << QStringLiteral("01M101") << QStringLiteral("--port") << QStringLiteral("6");
        tool.start(program, args);
        QVERIFY(tool.waitForFinished(10000));
        const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
        // the device is its owner's alone: no group would help, so none is named
        QVERIFY2(err.contains(QLatin1String("permission denied")), qPrintable(err));
        QVERIFY2(!err.contains(QLatin1String("dialout")), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(tst_DeviceMap)
#include "tst_devicemap.moc"
