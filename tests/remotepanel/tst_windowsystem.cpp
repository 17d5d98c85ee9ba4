// The real remotepanel program in a real X server (Xvfb): what the window system is told about
// its window, read back with xprop as a window manager or task bar would read it.

#include "Xvfb.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString Caption = u"TQV318 User Interface (KPS902)"_s;

} // namespace

class tst_WindowSystem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void captionAndIcon();

private:
    // xprop's answer for the panel's window, found by its exact name; empty while there is none.
    QString properties(const QStringList &names);

    testsupport::Xvfb m_server;
    QString m_display;
    QTemporaryDir m_home;
};

void tst_WindowSystem::initTestCase()
{
    if (!testsupport::Xvfb::available() || QStandardPaths::findExecutable(u"xprop"_s).isEmpty())
        QSKIP("needs Xvfb and xprop (scripts/deps installs them)");
    m_display = m_server.start({u"-screen"_s, u"0"_s, u"1024x768x24"_s});
    QVERIFY(!m_display.isEmpty());
    QVERIFY(m_home.isValid());
}

QString tst_WindowSystem::properties(const QStringList &names)
{
    QProcess xprop;
    xprop.start(u"xprop"_s, QStringList{u"-display"_s, m_display, u"-name"_s, Caption} + names);
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0) return {};
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

void tst_WindowSystem::captionAndIcon()
{
    QProcess panel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, m_display);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // No instrument: a map and a settings home of its own, so COM1 is simply not there.
    env.insert(u"XDG_CONFIG_HOME"_s, m_home.path());
    env.insert(u"BUSLINK_PORTS_DIR"_s, m_home.filePath(u"ports"_s));
    panel.setProcessEnvironment(env);
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    panel.start(QStringLiteral(REMOTEPANEL_BINARY), QStringList());
    QVERIFY(panel.waitForStarted());
    // Only for a test that failed on the way: the end itself is checked below.
    const auto stop = qScopeGuard([&] {
        if (panel.state() == QProcess::NotRunning) return;
        panel.kill();
        panel.waitForFinished(10000);
    });

    // xprop finds the window by its exact name: a name with anything appended is not found.
    QString props;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(props = properties({u"WM_NAME"_s, u"_NET_WM_NAME"_s, u"_NET_WM_ICON"_s})).isEmpty() ||
            panel.state() != QProcess::Running,
        30000);
    QVERIFY2(!props.isEmpty(), "no window named exactly \"TQV318 User Interface (KPS902)\"");
    QVERIFY2(props.contains(u"_NET_WM_NAME(UTF8_STRING) = \""_s + Caption + u"\"\n"_s),
             qPrintable(props.left(400)));
    QVERIFY2(props.contains(u"WM_NAME("_s) && props.contains(u" = \""_s + Caption + u"\"\n"_s),
             qPrintable(props.left(400)));

    // The icon: ARGB pictures, each announced by xprop as "Icon (w x h):"; a task bar wants the
    // small ones and a switcher the large.
    QList<int> sizes;
    const QRegularExpression icon(u"Icon \\((\\d+) x (\\d+)\\)"_s);
    for (auto it = icon.globalMatch(props); it.hasNext();) {
        const auto m = it.next();
        QCOMPARE(m.captured(1), m.captured(2));
        sizes << m.captured(1).toInt();
    }
    QVERIFY2(!sizes.isEmpty(), "the window has no icon");
    QVERIFY(sizes.contains(16) || sizes.contains(24));
    QVERIFY(std::any_of(sizes.begin(), sizes.end(), [](int s) { return s >= 48; }));

    // A session's SIGTERM ends it, as at a logout.
    panel.terminate();
    QVERIFY2(panel.waitForFinished(30000), "still running 30 s after SIGTERM");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_WindowSystem)
#include "tst_windowsystem.moc"
