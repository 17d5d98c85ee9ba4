// remotepanel as a separate process: what it answers without a display, the port it is told
// to use, and how it ends when the session does.

#include "PtyPeer.h"
#include "SimFixture.h"
#include "Xvfb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <buslink/PortAccess.h>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <tqv318_version.h>

using testsupport::PortMap;
using testsupport::PtyPeer;

namespace {

// The environment without any display: no X, no Wayland, no Qt platform chosen.
QProcessEnvironment noDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return env;
}

bool heldBy(const QString &device, qint64 pid)
{
    for (const auto &h : buslink::PortAccess::holders(device))
        if (h.pid == pid) return true;
    return false;
}

QString lockFileOf(const QString &device)
{
    return QStringLiteral("/run/lock/LCK..pts_") + QFileInfo(device).fileName();
}

// Whether the process has a handler of its own for SIGTERM yet (SigCgt in its status).
bool catchesSigterm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (QByteArray line; !(line = status.readLine()).isEmpty();) {
        if (!line.startsWith("SigCgt:")) continue;
        bool ok = false;
        const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask >> (SIGTERM - 1) & 1);
    }
    return false;
}

// Whether the tty at path is held exclusively (TIOCEXCL); -1 when that cannot be asked.
int exclusiveHold(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == EBUSY ? 1 : -1;
    int held = -1;
    if (::ioctl(fd, TIOCGEXCL, &held) != 0) held = -1;
    ::close(fd);
    return held;
}

// An X server of the test's own, for what only a real window system can do: a click.
class XServer
{
public:
    bool start()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) return false;
        display = m_server.start();
        return !display.isEmpty();
    }
    // xdotool's answer, empty when it fails (no such window yet).
    QString xdotool(const QStringList &args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
        return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    }
    QString window(const QString &name) const
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--name"), name})
            .section(u'\n', 0, 0);
    }
    QString display;

private:
    testsupport::Xvfb m_server;
};

} // namespace

class tst_PanelProcess : public QObject
{
    Q_OBJECT
private slots:
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
    void endsCleanlyOnSignal_data();
    void endsCleanlyOnSignal();
    void endsOnSignalAtAnyMoment_data();
    void endsOnSignalAtAnyMoment();
};

void tst_PanelProcess::answersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("output");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << QStringLiteral("remotepanel " TQV318_VERSION_STRING);
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                          << QStringLiteral("--port <port>");
    QTest::newRow("port not a number")
        << QStringList{QStringLiteral("--port"), QStringLiteral("abc")} << 2
        << QStringLiteral("invalid port 'abc'");
    QTest::newRow("port out of range") << QStringList{QStringLiteral("--port"), QStringLiteral("0")}
                                       << 2 << QStringLiteral("invalid port '0'");
    const QString port = QStringLiteral("--port");
    QTest::newRow("several ports in a window")
        << QStringList{port, QStringLiteral("1"), port, QStringLiteral("2")} << 2
        << QStringLiteral("several ports need --headless");
    QTest::newRow("several ports on the web")
        << QStringList{QStringLiteral("--headless"), QStringLiteral("--web"), QStringLiteral("0"),
                       port, QStringLiteral("1"), port, QStringLiteral("2")}
        << 2 << QStringLiteral("several ports cannot be combined with --web");
    QTest::newRow("a port twice")
        << QStringList{QStringLiteral("--headless"), port, QStringLiteral("COM2"), port,
                       QStringLiteral("2")}
        << 2 << QStringLiteral("--port: COM2 is given twice (as '2')");
    QTest::newRow("several ports, no front end")
        << QStringList{QStringLiteral("--headless"), port, QStringLiteral("1"), port,
                       QStringLiteral("2")}
        << 2 << QStringLiteral("--headless needs --web");
    QTest::newRow("one bad port among several")
        << QStringList{QStringLiteral("--headless"), port, QStringLiteral("1"), port,
                       QStringLiteral("COM256")}
        << 2 << QStringLiteral("invalid port 'COM256'");
}

void tst_PanelProcess::answersWithoutADisplay()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, output);
    QProcess panel;
    panel.setProcessEnvironment(noDisplay());
    panel.start(QStringLiteral(REMOTEPANEL_BINARY), args);
    QVERIFY(panel.waitForFinished(20000));
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), code);
    const QString text = QString::fromLocal8Bit(code == 0 ? panel.readAllStandardOutput()
                                                          : panel.readAllStandardError());
    QVERIFY2(text.contains(output), qPrintable(text));
}

void tst_PanelProcess::endsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// Started on another port than the stored one (--port), the panel opens that port and leaves
// the stored settings alone; a signal ends it with its port closed and its lock file gone.
void tst_PanelProcess::endsCleanlyOnSignal()
{
    QFETCH(int, signal);
    PortMap map;
    PtyPeer peer(map, 3);
    QVERIFY(peer.isValid());
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY(!config.isEmpty());
    const QString store = config + QStringLiteral("/TQV318 User Interface - KPS902.ini");
    const QByteArray stored = "[Settings]\nID=1\nPort=1\nBaudRate=3\nParity=0\n";
    {
        QFile f(store);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(stored);
    }

    QProcess panel;
    panel.setProcessChannelMode(QProcess::ForwardedChannels);
    panel.start(QStringLiteral(REMOTEPANEL_BINARY),
                {QStringLiteral("--port"), QStringLiteral("3")});
    QVERIFY(panel.waitForStarted(20000));
    QTRY_VERIFY_WITH_TIMEOUT(heldBy(peer.slavePath(), panel.processId()), 20000);

    ::kill(pid_t(panel.processId()), signal);
    QVERIFY(panel.waitForFinished(20000));
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    QVERIFY(buslink::PortAccess::holders(peer.slavePath()).isEmpty());
    QVERIFY2(!QFile::exists(lockFileOf(peer.slavePath())),
             qPrintable(lockFileOf(peer.slavePath())));

    QFile f(store);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), stored);
}

void tst_PanelProcess::endsOnSignalAtAnyMoment_data()
{
    // When the signal comes: that many milliseconds after the program has taken its signals
    // (before that, only the dynamic loader has run, and the default action ends a process that
    // holds nothing), or once a window is up.
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<QString>("window");
    for (const int ms : {0, 20, 60, 100, 200})
        QTest::addRow("%d ms into the start", ms) << ms << QString();
    QTest::newRow("in the setup dialog") << -1 << QStringLiteral("setup");
    QTest::newRow("in the flash terminal") << -1 << QStringLiteral("terminal");
}

// SIGTERM at any moment of a run against the simulator: the program ends with 0 and lets go
// of the port, so that another program can open it.
void tst_PanelProcess::endsOnSignalAtAnyMoment()
{
    QFETCH(int, afterMs);
    QFETCH(QString, window);
    XServer x;
    if (window == QStringLiteral("setup") && !x.start())
        QSKIP("needs Xvfb and xdotool (scripts/deps installs them)");
    SimProcess sim(window == QStringLiteral("terminal") ? QStringList{QStringLiteral("--loader")}
                                                        : QStringList{});
    QVERIFY(sim.start());

    QProcess panel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUSLINK_PORTS_DIR"), sim.portsDir() + QStringLiteral("/ports"));
    if (!x.display.isEmpty()) {
        env.insert(QStringLiteral("DISPLAY"), x.display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    panel.setProcessEnvironment(env);
    panel.setProcessChannelMode(QProcess::ForwardedChannels);
    panel.start(QStringLiteral(REMOTEPANEL_BINARY), QStringList());
    QVERIFY(panel.waitForStarted(20000));
    const qint64 pid = panel.processId();
    const auto reap = qScopeGuard([&] {
        if (panel.state() == QProcess::NotRunning) return;
        panel.kill();
        panel.waitForFinished(10000);
    });

    if (afterMs >= 0) {
        QDeadlineTimer limit(20000);
        while (!catchesSigterm(pid) && panel.state() == QProcess::Running && !limit.hasExpired())
            QThread::usleep(50);
        QVERIFY(catchesSigterm(pid));
        QThread::msleep(afterMs);
    } else if (window == QStringLiteral("setup")) {
        QString panelWindow;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(panelWindow = x.window(QStringLiteral("^TQV318 User Interface \\(KPS902\\)$")))
                 .isEmpty(),
            20000);
        QVERIFY(sim.waitForStatus(QStringLiteral("client=9600")));
        // The Setup button, in the panel window's own coordinates.
        const QStringList click{QStringLiteral("mousemove"), QStringLiteral("--window"),
                                panelWindow,                 QStringLiteral("471"),
                                QStringLiteral("29"),        QStringLiteral("click"),
                                QStringLiteral("1")};
        QTRY_VERIFY_WITH_TIMEOUT(
            (x.xdotool(click), !x.window(QStringLiteral("Setup Communications")).isEmpty()),
            20000);
    } else {
        // The terminal has woken the loader in Quick Flash.
        QVERIFY(sim.waitForStatus(QStringLiteral("loader=quick-flash")));
    }

    ::kill(pid_t(pid), SIGTERM);
    QVERIFY2(panel.waitForFinished(30000), "still running 30 s after SIGTERM");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    // The port was closed, not just dropped with the process: the exclusive hold that only a
    // close takes back is gone (root would open it regardless), and another program opens it.
    QCOMPARE(exclusiveHold(sim.comPath(1)), 0);
    PtyClient other;
    QVERIFY(other.open(sim.comPath(1)));
}

QTEST_GUILESS_MAIN(tst_PanelProcess)
#include "tst_panelprocess.moc"
