// remotepanel as a separate process: what it answers without a display, the port it is told
// to use, and how it ends when the session does.

#include "PtyPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <buslink/PortAccess.h>
#include <csignal>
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

} // namespace

class tst_PanelProcess : public QObject
{
    Q_OBJECT
private slots:
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
    void endsCleanlyOnSignal_data();
    void endsCleanlyOnSignal();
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

QTEST_GUILESS_MAIN(tst_PanelProcess)
#include "tst_panelprocess.moc"
