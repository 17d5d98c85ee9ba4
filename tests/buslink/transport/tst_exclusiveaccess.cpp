// Which devices the serial port opens, and how it holds them: only serial lines and
// pseudo-terminals, each checked before anything opens it; a hold that ends with its process
// however it ends; and another program's hold respected, root or not.

#include "PtyPeer.h"
#include "TtyHolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <buslink/SerialComm.h>
#include <buslink/SerialDeviceMap.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace buslink;
using testsupport::PortMap;
using testsupport::PtyPeer;
using testsupport::TtyHolder;

namespace {

std::unique_ptr<SerialComm> portNumber(int number)
{
    auto port = SerialComm::create(QStringLiteral("test"), nullptr);
    port->setCommPort(number);
    return port;
}

// Whether anything opened a file (for reading or writing: a check by path is no open).
class OpenWatch
{
public:
    explicit OpenWatch(const QString &path) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_ok = m_fd >= 0 &&
               ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN) >= 0;
    }
    ~OpenWatch() { ::close(m_fd); }
    bool isValid() const { return m_ok; }
    bool opened() const
    {
        alignas(inotify_event) char buffer[4096];
        return ::read(m_fd, buffer, sizeof buffer) > 0;
    }

private:
    int m_fd;
    bool m_ok = false;
};

// The exclusive flag of a tty as a fresh descriptor reads it; nothing when it cannot be opened
// (a user other than root is refused while the flag is set).
std::optional<bool> exclusiveFlag(const QString &device)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    int on = 0;
    const bool ok = ::ioctl(fd, TIOCGEXCL, &on) == 0;
    ::close(fd);
    return ok ? std::optional<bool>(on != 0) : std::nullopt;
}

} // namespace

class tst_ExclusiveAccess : public QObject
{
    Q_OBJECT
private slots:
    void deviceKinds_data();
    void deviceKinds();
    void ownTerminalIsRefused();
    void terminalOfAnotherSessionIsInUse();
    void killedClientLeavesNothingBehind();
    void heldByAnotherProgram_data();
    void heldByAnotherProgram();
};

void tst_ExclusiveAccess::deviceKinds_data()
{
    QTest::addColumn<QString>("target"); // "pty", "file", "fifo" are made for the test
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("says");
    QTest::newRow("pseudo-terminal slave") << "pty" << true << QString();
    QTest::newRow("controlling terminal")
        << "/dev/tty" << false << "is the terminal this program runs in";
    QTest::newRow("pseudo-terminal multiplexer")
        << "/dev/ptmx" << false << "makes new pseudo-terminals";
    QTest::newRow("character device") << "/dev/null" << false << "is not a serial device";
    QTest::newRow("regular file") << "file" << false << "is not a serial device";
    QTest::newRow("FIFO") << "fifo" << false << "is not a serial device";
    for (const char *console : {"/dev/console", "/dev/tty0", "/dev/tty1"}) {
        if (QFile::exists(QLatin1String(console)))
            QTest::newRow(console) << console << false << "is a console";
    }
}

void tst_ExclusiveAccess::deviceKinds()
{
    QFETCH(QString, target);
    QFETCH(bool, opens);
    QFETCH(QString, says);
    PortMap map;
    QTemporaryDir dir;
    std::unique_ptr<PtyPeer> peer;
    if (target == QLatin1String("pty")) {
        peer = std::make_unique<PtyPeer>(map, 5);
        target = peer->slavePath();
    } else if (target == QLatin1String("file")) {
        target = dir.filePath(QStringLiteral("ttyS9"));
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (target == QLatin1String("fifo")) {
        target = dir.filePath(QStringLiteral("ttyS9"));
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    }
    QVERIFY(map.add(5, target));
    OpenWatch watch(target);
    QVERIFY(watch.isValid());

    const SerialDeviceMap::Entry entry = SerialDeviceMap::resolve(5);
    QCOMPARE(entry.status == SerialDeviceMap::Status::Ok, opens);
    auto port = portNumber(5);
    QCOMPARE(port->setPortOpen(true), opens);
    QCOMPARE(watch.opened(), opens);
    if (opens) return;
    QCOMPARE(port->error(), SerialComm::InvalidPortNumber);
    QVERIFY2(port->errorString().contains(says), qPrintable(port->errorString()));
    const QString described = SerialDeviceMap::describe(entry);
    QVERIFY2(described.startsWith(QStringLiteral("COM5: ") + target + u' ' + says),
             qPrintable(described));
}

// A pseudo-terminal is a port, except the one the program itself runs in.
void tst_ExclusiveAccess::ownTerminalIsRefused()
{
    PortMap map;
    PtyPeer peer(map, 6);
    TtyHolder client({QStringLiteral("--terminal"), peer.slavePath(), QStringLiteral("--port"),
                      QStringLiteral("6")});
    QVERIFY2(!client.holds(), "the program's own terminal was taken as a port");
    QVERIFY2(client.reply().contains(QStringLiteral("is the terminal this program runs in")),
             qPrintable(client.reply()));
    QVERIFY(peer.readAll().isEmpty());
}

// A pseudo-terminal (or a serial line) that is a session's terminal, a shell's or a getty's, is
// in use by that session's programs, though none of them locks it.
void tst_ExclusiveAccess::terminalOfAnotherSessionIsInUse()
{
    PortMap map;
    PtyPeer peer(map, 9);
    TtyHolder shell({QStringLiteral("--terminal"), peer.slavePath(), QStringLiteral("--name"),
                     QStringLiteral("login-shell"), peer.slavePath()});
    QVERIFY2(shell.holds(), qPrintable(shell.reply()));
    auto port = portNumber(9);
    QVERIFY(!port->setPortOpen(true));
    QCOMPARE(port->error(), SerialComm::PortInUse);
    QVERIFY2(
        port->errorString().contains(QStringLiteral("login-shell (process %1").arg(shell.pid())),
        qPrintable(port->errorString()));
    shell.kill();
    QVERIFY2(port->setPortOpen(true), qPrintable(port->errorString()));
}

// A client killed while it holds the port, its peer still there (as the simulator stays): the
// next client opens it, and the tty keeps no exclusive flag that would refuse other users.
void tst_ExclusiveAccess::killedClientLeavesNothingBehind()
{
    PortMap map;
    PtyPeer peer(map, 7);
    TtyHolder client({QStringLiteral("--port"), QStringLiteral("7")});
    QVERIFY2(client.holds(), qPrintable(client.reply()));
    auto port = portNumber(7);
    QVERIFY(!port->setPortOpen(true));
    QCOMPARE(port->error(), SerialComm::PortInUse);

    client.kill();
    QCOMPARE(exclusiveFlag(peer.slavePath()), std::optional<bool>(false));
    QVERIFY2(port->setPortOpen(true), qPrintable(port->errorString()));
}

// Whatever way another program holds the port, it is refused as in use and named, and nothing
// of that program's hold is undone (root passes TIOCEXCL at the open, so it is checked after).
void tst_ExclusiveAccess::heldByAnotherProgram_data()
{
    QTest::addColumn<QStringList>("how"); // tty-holder's arguments before the device
    QTest::addColumn<bool>("flagged");
    QTest::newRow("TIOCEXCL") << QStringList{QStringLiteral("--exclusive")} << true;
    QTest::newRow("flock") << QStringList{QStringLiteral("--lock")} << false;
    QTest::newRow("TIOCEXCL and flock")
        << QStringList{QStringLiteral("--exclusive"), QStringLiteral("--lock")} << true;
}

void tst_ExclusiveAccess::heldByAnotherProgram()
{
    QFETCH(QStringList, how);
    QFETCH(bool, flagged);
    PortMap map;
    PtyPeer peer(map, 8);
    TtyHolder other(how + QStringList{peer.slavePath()});
    QVERIFY2(other.holds(), qPrintable(other.reply()));

    auto port = portNumber(8);
    QVERIFY(!port->setPortOpen(true));
    QCOMPARE(port->error(), SerialComm::PortInUse);
    QVERIFY2(port->errorString().contains(QStringLiteral("process %1").arg(other.pid())),
             qPrintable(port->errorString()));
    // Only root can open the device to look; for anyone else the kernel keeps the flag anyway.
    if (flagged && ::geteuid() == 0)
        QCOMPARE(exclusiveFlag(peer.slavePath()), std::optional<bool>(true));

    // Its flock ends with it; a TIOCEXCL it leaves on a pseudo-terminal is not ours to clear.
    other.kill();
    QCOMPARE(port->setPortOpen(true), !flagged);
}

QTEST_GUILESS_MAIN(tst_ExclusiveAccess)
#include "tst_exclusiveaccess.moc"
