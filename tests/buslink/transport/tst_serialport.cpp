// The real serial port class on its own, against a pseudo-terminal: exclusive access that ends
// with its holder, line settings as the driver runs them, output the device cannot take at once,
// one receive event per character, and the hang-up.

#include "PtyPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <buslink/SerialComm.h>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace buslink;
using testsupport::PortMap;
using testsupport::PtyPeer;

namespace {

std::unique_ptr<SerialComm> openPort(int number)
{
    auto port = SerialComm::create(QStringLiteral("test"), nullptr);
    port->setCommPort(number);
    port->setInputLen(1);
    port->setRThreshold(1);
    return port;
}

// Another process holding the device the way our class does; killed, it leaves nothing behind.
class LockHolder
{
public:
    explicit LockHolder(const QString &device)
    {
        int ready[2];
        if (::pipe(ready) != 0) return;
        const QByteArray path = QFile::encodeName(device);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char ok = '0';
        (void)!::read(ready[0], &ok, 1);
        ::close(ready[0]);
        m_locked = ok == '1';
    }
    ~LockHolder() { kill(); }
    bool locked() const { return m_locked; }
    qint64 pid() const { return m_pid; }
    void kill()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_locked = false;
};

} // namespace

class tst_SerialPort : public QObject
{
    Q_OBJECT
private slots:
    void secondOpenIsRefusedAsBusy()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        auto first = openPort(1);
        QVERIFY(first->setPortOpen(true));
        auto second = openPort(1);
        QVERIFY(!second->setPortOpen(true));
        QCOMPARE(second->error(), SerialComm::PortInUse);
        QVERIFY2(second->errorString().startsWith(QStringLiteral("COM1: ")),
                 qPrintable(second->errorString()));
        QCOMPARE(second->portOpen(), false);
        first->setPortOpen(false);
        QVERIFY(second->setPortOpen(true));
    }

    // The access ends with the process that held it: a killed holder blocks nobody afterwards.
    void killedHolderLeavesNothingBehind()
    {
        PortMap map;
        PtyPeer peer(map, 2);
        LockHolder holder(peer.slavePath());
        QVERIFY(holder.locked());
        auto port = openPort(2);
        QVERIFY(!port->setPortOpen(true));
        QCOMPARE(port->error(), SerialComm::PortInUse);
        QVERIFY2(port->errorString().contains(QStringLiteral("process %1").arg(holder.pid())),
                 qPrintable(port->errorString()));
        holder.kill();
        QVERIFY2(port->setPortOpen(true), qPrintable(port->errorString()));
    }

    // Another program's lock file counts while its owner runs; a stale one blocks nobody.
    void lockFilesOfOtherPrograms_data()
    {
        QTest::addColumn<QByteArray>("content"); // %1 stands for the owner's process number
        QTest::addColumn<bool>("ownerRuns");
        QTest::addColumn<bool>("opens");
        QTest::newRow("running owner") << QByteArray("%1\n") << true << false;
        QTest::newRow("running owner, program and host after it")
            << QByteArray("%1\nminicom\nbench\n") << true << false;
        QTest::newRow("owner gone") << QByteArray("%1\n") << false << true;
        QTest::newRow("empty file") << QByteArray() << true << true;
        QTest::newRow("no number") << QByteArray("locked\n") << true << true;
    }

    void lockFilesOfOtherPrograms()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ownerRuns);
        QFETCH(bool, opens);
        PortMap map;
        PtyPeer peer(map, 4);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("run/lock")));
        qputenv("BUSLINK_SYSTEM_ROOT", QFile::encodeName(root.path()));
        const auto restore = qScopeGuard([] { qunsetenv("BUSLINK_SYSTEM_ROOT"); });

        QProcess owner;
        owner.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(owner.waitForStarted());
        const qint64 pid = owner.processId();
        if (!ownerRuns) {
            owner.kill();
            owner.waitForFinished();
        }
        QFile lock(root.filePath(QStringLiteral("run/lock/LCK..pts_") +
                                 QFileInfo(peer.slavePath()).fileName()));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray(content).replace("%1", QByteArray::number(pid)));
        lock.close();

        auto port = openPort(4);
        QCOMPARE(port->setPortOpen(true), opens);
        if (!opens) {
            QCOMPARE(port->error(), SerialComm::PortInUse);
            QVERIFY2(port->errorString().contains(QStringLiteral("process %1").arg(pid)),
                     qPrintable(port->errorString()));
        }
        owner.kill();
        owner.waitForFinished();
    }

    void deviceThatIsNoTty()
    {
        PortMap map;
        map.add(3, QStringLiteral("/dev/null"));
        auto port = openPort(3);
        QVERIFY(!port->setPortOpen(true));
        QCOMPARE(port->error(), SerialComm::InvalidPortNumber);
    }

    void lineSettingsAreWhatTheDriverRuns()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        auto port = openPort(1);
        QVERIFY(port->setSettings(QStringLiteral("19200,n,8,2")));
        QVERIFY(port->setPortOpen(true));
        QCOMPARE(port->settings(), QStringLiteral("19200,N,8,2"));
        QCOMPARE(peer.lineSettings().baud, 19200);
        QVERIFY(peer.lineSettings().twoStopBits);

        // A pseudo-terminal keeps 8 bits and no parity: refused, and the line stays as it ran.
        QVERIFY(!port->setSettings(QStringLiteral("19200,E,7,1")));
        QCOMPARE(port->error(), SerialComm::SettingsRefused);
        QCOMPARE(port->settings(), QStringLiteral("19200,N,8,2"));
        QVERIFY(peer.lineSettings().twoStopBits);
        QCOMPARE(peer.lineSettings().dataBits, 8);

        // A rate outside the standard table is set as it is.
        QVERIFY(port->setSettings(QStringLiteral("14400,N,8,1")));
        QCOMPARE(port->settings(), QStringLiteral("14400,N,8,1"));
    }

    void handshakingReadsBackWhatRuns_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("none") << 0;
        QTest::newRow("XON/XOFF") << 1;
        QTest::newRow("RTS/CTS") << 2;
        QTest::newRow("both") << 3;
    }

    void handshakingReadsBackWhatRuns()
    {
        QFETCH(int, mode);
        PortMap map;
        PtyPeer peer(map, 1);
        auto port = openPort(1);
        QVERIFY(port->setHandshaking(mode));
        QVERIFY(port->setPortOpen(true));
        QCOMPARE(port->handshaking(), mode);
        QVERIFY(port->setHandshaking((mode + 1) % 4));
        QCOMPARE(port->handshaking(), (mode + 1) % 4);
        QVERIFY(!port->setHandshaking(4));
        QCOMPARE(port->handshaking(), (mode + 1) % 4);
    }

    // Raw bytes both ways, whatever the line discipline did before.
    void bytesPassUntranslated()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        auto port = openPort(1);
        port->setInputLen(0);
        QVERIFY(port->setPortOpen(true));
        QByteArray all;
        for (int c = 0; c < 256; ++c)
            all.append(char(c));
        QVERIFY(port->output(all));
        QCOMPARE(peer.waitForBytes(int(all.size())), all);
        peer.write(all);
        QTRY_COMPARE(port->inBufferCount().value_or(0), int(all.size()));
        QCOMPARE(port->input().value_or(QByteArray()), all);
    }

    // One receive event per character until a handler has emptied the buffer.
    void receiveEvents_data()
    {
        QTest::addColumn<int>("inputLen");
        QTest::addColumn<int>("events");
        QTest::newRow("handler takes one each") << 1 << 5;
        QTest::newRow("handler takes all") << 0 << 1;
    }

    void receiveEvents()
    {
        QFETCH(int, inputLen);
        PortMap map;
        PtyPeer peer(map, 1);
        auto port = openPort(1);
        port->setInputLen(inputLen);
        QVERIFY(port->setPortOpen(true));
        QByteArray taken;
        int events = 0;
        connect(port.get(), &SerialComm::OnComm, this, [&] {
            QCOMPARE(port->commEvent(), int(SerialComm::EvReceive));
            ++events;
            taken += port->input().value_or(QByteArray());
        });
        peer.write("hello");
        QTRY_COMPARE(taken, QByteArray("hello"));
        QTEST(events, "events");
        QCOMPARE(port->inBufferCount(), std::optional<int>(0));
    }

    // A bulk read takes what the buffer holds, up to its limit, whatever InputLen says.
    void readTakesManyAtOnce()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        auto port = openPort(1); // InputLen 1
        QVERIFY(port->setPortOpen(true));
        peer.write("hello");
        QTRY_COMPARE(port->inBufferCount(), std::optional<int>(5));
        char buf[8] = {};
        QCOMPARE(port->read(buf, 3), qsizetype(3));
        QCOMPARE(QByteArray(buf, 3), QByteArray("hel"));
        QCOMPARE(port->read(buf, sizeof buf), qsizetype(2));
        QCOMPARE(QByteArray(buf, 2), QByteArray("lo"));
        QCOMPARE(port->read(buf, sizeof buf), qsizetype(0));
        port->setPortOpen(false);
        QCOMPARE(port->read(buf, sizeof buf), qsizetype(-1));
    }

    // What the device cannot take at once waits in order and leaves as the device drains.
    void outputTheDeviceCannotTakeAtOnce()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        auto port = openPort(1);
        QVERIFY(port->setPortOpen(true));
        peer.setReading(false);
        QByteArray sent;
        for (int i = 0; port->outBufferCount().value_or(0) == 0 && i < 100000; ++i) {
            const QByteArray chunk = QByteArray::number(i).rightJustified(64, '.');
            QVERIFY(port->output(chunk));
            sent += chunk;
        }
        QVERIFY(port->outBufferCount().value_or(0) > 0);
        const QByteArray tail = "-end-";
        QVERIFY(port->output(tail));
        sent += tail;
        peer.setReading(true);
        QCOMPARE(peer.waitForBytes(int(sent.size())), sent);
        QTRY_COMPARE(port->outBufferCount(), std::optional<int>(0));
    }

    // The other end goes away: the port closes at once and says so exactly once.
    void hangUpClosesThePortOnce()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        auto port = openPort(1);
        QVERIFY(port->setPortOpen(true));
        QList<int> events;
        connect(port.get(), &SerialComm::OnComm, this, [&] { events.append(port->commEvent()); });
        peer.hangUp();
        QTRY_COMPARE(port->portOpen(), std::optional<bool>(false));
        QCOMPARE(events, QList<int>{SerialComm::EvDcb});
        QCOMPARE(port->error(), SerialComm::DeviceFailed);
        QCOMPARE(port->commID(), -1);
        for (int i = 0; i < 100; ++i) // a dead descriptor must not keep raising events
            QCoreApplication::processEvents();
        QCOMPARE(events.size(), 1);
        QVERIFY(!port->output("x"));
        QCOMPARE(port->error(), SerialComm::PortNotOpen);
    }

    // Input discarded after it arrived is gone, and the next bytes arrive as usual.
    void discardedInput()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        auto port = openPort(1);
        port->setInputLen(0);
        QVERIFY(port->setPortOpen(true));
        peer.write("old");
        QTRY_COMPARE(port->inBufferCount(), std::optional<int>(3));
        QVERIFY(port->setInBufferCount(0));
        QCOMPARE(port->input().value_or(QByteArray("?")), QByteArray());
        peer.write("new");
        QTRY_COMPARE(port->inBufferCount(), std::optional<int>(3));
        QCOMPARE(port->input().value_or(QByteArray()), QByteArray("new"));
        QCOMPARE(port->portOpen(), std::optional<bool>(true));
    }
};

QTEST_GUILESS_MAIN(tst_SerialPort)
#include "tst_serialport.moc"
