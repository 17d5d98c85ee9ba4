// Every program started as a user starts it, without a display and with the automatic serial
// device map: what it prints, how it ends, and that it leaves the home as it was.

#include "PtyPeer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

QString programPath(const QString &name)
{
    if (name == QLatin1String("buslink-tool")) return QStringLiteral(BUSLINK_TOOL);
    if (name == QLatin1String("buslink")) return QStringLiteral(BUSLINK_SERVER);
    if (name == QLatin1String("remotepanel")) return QStringLiteral(REMOTEPANEL);
    return QStringLiteral(TQV318_SIM);
}

const QStringList Programs = {QStringLiteral("buslink-tool"), QStringLiteral("buslink"),
                              QStringLiteral("remotepanel"), QStringLiteral("tqv318-sim")};

// Everything below a folder, as paths relative to it.
QStringList filesIn(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    return found;
}

} // namespace

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void run_data();
    void run();
    void lineSettingsReplaced_data();
    void lineSettingsReplaced();
    void portNames_data();
    void portNames();
    void portsSayWhatCanBeDone();
    void stepsOnOnePortAsJson();
    void watchShowsThePanelUntilInterrupted();
    void lineLoggingRule();
    void webOnAnAddress();
};

namespace {

// tqv318-sim on COM5 of the sandbox's map, ready when it has said so.
struct Simulator
{
    QProcess process;
    bool start()
    {
        process.start(QStringLiteral(TQV318_SIM),
                      {QStringLiteral("--port"), QStringLiteral("5"), QStringLiteral("--no-stdin")});
        if (!process.waitForStarted()) return false;
        return QTest::qWaitFor(
            [&] {
                process.waitForReadyRead(10);
                return process.peek(256).contains("COM5");
            },
            20000);
    }
    // The simulator's log so far.
    QByteArray logged()
    {
        log += process.readAllStandardError();
        return log;
    }
    ~Simulator()
    {
        process.terminate();
        process.waitForFinished();
    }
    QByteArray log;
};

} // namespace

void tst_CommandLine::run_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // a pattern for standard output
    QTest::addColumn<QString>("err"); // a pattern for standard error

    for (const QString &p : Programs) {
        const QString tryHelp = QStringLiteral("\nTry '%1 --help' for more information\\.\n$").arg(p);
        QTest::addRow("%s --help-all", qPrintable(p))
            << p << QStringList{QStringLiteral("--help-all")} << 0
            << QStringLiteral("^Usage: .*%1 .*--help-all.*--version").arg(p) << QStringLiteral("^$");
        QTest::addRow("%s --bogus", qPrintable(p))
            << p << QStringList{QStringLiteral("--bogus")} << 2 << QStringLiteral("^$")
            << QStringLiteral("^%1: Unknown option 'bogus'\\.").arg(p) + tryHelp;
        QTest::addRow("%s --version", qPrintable(p))
            << p << QStringList{QStringLiteral("--version")} << 0
            << QStringLiteral("^%1 \\d+\\.\\d+\\.\\d+\n$").arg(p) << QStringLiteral("^$");
    }
    QTest::newRow("remotepanel --help-all lists Qt's window system options")
        << QStringLiteral("remotepanel") << QStringList{QStringLiteral("--help-all")} << 0
        << QStringLiteral("\n  -platform <name\\[:options\\]> .*\n  -style <style> ")
        << QStringLiteral("^$");
    QTest::newRow("remotepanel with Qt's option and a bad port")
        << QStringLiteral("remotepanel")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"),
                       QStringLiteral("--port"), QStringLiteral("0")}
        << 2 << QStringLiteral("^$")
        << QStringLiteral("^remotepanel: invalid port '0' .*\nTry 'remotepanel --help'");
    QTest::newRow("remotepanel -display without its value")
        << QStringLiteral("remotepanel") << QStringList{QStringLiteral("-display")} << 2
        << QStringLiteral("^$") << QStringLiteral("^remotepanel: option '-display' needs a value");
    const auto webRefused = [](const char *name, QStringList args, const char *why) {
        QTest::newRow(name) << QStringLiteral("remotepanel") << args << 2 << QStringLiteral("^$")
                            << QStringLiteral("^remotepanel: ") + QLatin1String(why);
    };
    webRefused("remotepanel --headless alone", {QStringLiteral("--headless")},
               "--headless needs --web or --mqtt\n");
    const QString m = QStringLiteral("--mqtt");
    webRefused("remotepanel --mqtt with another scheme", {m, QStringLiteral("http://localhost")},
               "--mqtt: 'http://localhost' is not mqtt://host\\[:port\\]");
    webRefused("remotepanel --mqtt with a password in the address",
               {m, QStringLiteral("mqtt://ann:secret@localhost")},
               "--mqtt: no user or password in the address");
    webRefused("remotepanel --mqtt with a path",
               {m, QStringLiteral("mqtt://localhost/x")}, "--mqtt: 'mqtt://localhost/x' has more");
    webRefused("remotepanel --mqtt-lease alone", {QStringLiteral("--mqtt-lease"), QStringLiteral("5")},
               "--mqtt-lease needs --mqtt\n");
    webRefused("remotepanel --mqtt-lease of no seconds",
               {m, QStringLiteral("mqtt://127.0.0.1"), QStringLiteral("--mqtt-lease"), QStringLiteral("0")},
               "--mqtt-lease: '0' is not");
    webRefused("remotepanel --mqtt-ca without TLS",
               {m, QStringLiteral("mqtt://127.0.0.1"), QStringLiteral("--mqtt-ca"), QStringLiteral("/x")},
               "--mqtt-ca needs an mqtts:// broker\n");
    webRefused("remotepanel --web-view-open alone", {QStringLiteral("--web-view-open")},
               "--web-view-open needs --web\n");
    webRefused("remotepanel --web with a port too large",
               {QStringLiteral("--web"), QStringLiteral("65536")}, "--web: '65536' is not");
    webRefused("remotepanel --web with a host name",
               {QStringLiteral("--web"), QStringLiteral("example.org:80")},
               "--web: 'example.org' is not an IP address");
    webRefused("remotepanel --web with IPv6 unbracketed",
               {QStringLiteral("--web"), QStringLiteral("::1:80")}, "--web: '::1:80' is not");
    QTest::newRow("tqv318-sim extra argument")
        << QStringLiteral("tqv318-sim") << QStringList{QStringLiteral("now")} << 2
        << QStringLiteral("^$")
        << QStringLiteral("^tqv318-sim: unexpected argument 'now'\nTry 'tqv318-sim --help' for "
                          "more information\\.\n$");
    QTest::newRow("buslink extra argument")
        << QStringLiteral("buslink") << QStringList{QStringLiteral("now")} << 2
        << QStringLiteral("^$")
        << QStringLiteral("^buslink: unexpected argument 'now'\nTry 'buslink --help' for more "
                          "information\\.\n$");
}

void tst_CommandLine::run()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // The automatic map (no BUSLINK_PORTS_DIR), no display, no platform chosen for it, and no
    // session bus: a program that went ahead instead of answering would show it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"BUSLINK_PORTS_DIR", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                             "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    const QString home = env.value(QStringLiteral("HOME"));
    const QString config = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    QVERIFY(!home.isEmpty() && !config.isEmpty());

    const QStringList configBefore = filesIn(config), homeBefore = filesIn(home);

    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice()); // the simulator's control input ends at once
    p.start(programPath(program), arguments);
    QVERIFY2(p.waitForStarted(), qPrintable(p.errorString()));
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        QFAIL("the program did not end by itself");
    }
    const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == exitCode,
             qPrintable(QStringLiteral("exit %1\n%2%3").arg(p.exitCode()).arg(stdOut, stdErr)));
    const auto dotAll = QRegularExpression::DotMatchesEverythingOption;
    QVERIFY2(QRegularExpression(out, dotAll).match(stdOut).hasMatch(), qPrintable(stdOut));
    QVERIFY2(QRegularExpression(err, dotAll).match(stdErr).hasMatch(), qPrintable(stdErr));
    QCOMPARE(filesIn(config), configBefore);
    QCOMPARE(filesIn(home), homeBefore);
}

void tst_CommandLine::lineSettingsReplaced_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("said"); // the first line on standard error
    const QString instead = QStringLiteral("buslink-tool: COM3 cannot run %1; running %2 instead");
    QTest::newRow("1.5 stop bits") << QStringLiteral("9600,N,8,1.5")
                                   << instead.arg(QStringLiteral("9600,N,8,1.5"),
                                                  QStringLiteral("9600,N,8,1"));
    QTest::newRow("4 data bits") << QStringLiteral("4800,n,4,2")
                                 << instead.arg(QStringLiteral("4800,N,4,2"),
                                                QStringLiteral("4800,N,8,1"));
    QTest::newRow("parity on a pseudo-terminal")
        << QStringLiteral("9600,E,7,1")
        << instead.arg(QStringLiteral("9600,E,7,1"), QStringLiteral("9600,N,8,1"));
    QTest::newRow("what it can run") << QStringLiteral("19200,N,8,2")
                                     << QStringLiteral("buslink-tool: no reply within 50 ms");
}

// The tool opens a pseudo-terminal that nobody answers: what it says before the time-out.
void tst_CommandLine::lineSettingsReplaced()
{
    QFETCH(QString, settings);
    QFETCH(QString, said);
    testsupport::PortMap map;
    testsupport::PtyPeer peer(map, 3);
    QVERIFY(peer.isValid());
    QProcess p;
    p.start(QStringLiteral(BUSLINK_TOOL),
            {QStringLiteral("-p"), QStringLiteral("3"), QStringLiteral("-s"), settings,
             QStringLiteral("-t"), QStringLiteral("50"), QStringLiteral("enquire"),
             QStringLiteral("01M100")});
    QVERIFY(p.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 3); // the time-out
    QCOMPARE(err.section(u'\n', 0, 0).section(u' ', 0, said.count(u' ')), said);
}

void tst_CommandLine::portNames_data()
{
    QTest::addColumn<QString>("port"); // "<pty>": the pseudo-terminal's device path
    QTest::addColumn<bool>("inMap");   // the pseudo-terminal is COM3 of the map already
    QTest::newRow("number") << QStringLiteral("3") << true;
    QTest::newRow("COMn") << QStringLiteral("COM3") << true;
    QTest::newRow("comn") << QStringLiteral("com3") << true;
    QTest::newRow("device of an entry") << QStringLiteral("<pty>") << true;
    QTest::newRow("device new to the map") << QStringLiteral("<pty>") << false;
}

// The tool reaches the same pseudo-terminal however the port is named: its block arrives there.
void tst_CommandLine::portNames()
{
    QFETCH(QString, port);
    QFETCH(bool, inMap);
    testsupport::PortMap map;
    testsupport::PtyPeer peer(map, 3);
    QVERIFY(peer.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString automaticMap = env.value(QStringLiteral("XDG_CONFIG_HOME")) +
                                 QStringLiteral("/buslink/ports");
    QDir(automaticMap).removeRecursively();
    if (!inMap) {
        // The automatic map, seeing no serial device of the machine's own.
        env.remove(QStringLiteral("BUSLINK_PORTS_DIR"));
        env.insert(QStringLiteral("BUSLINK_SYSTEM_ROOT"), env.value(QStringLiteral("BUSLINK_TEST_TMP")));
        map.remove(3);
    }
    if (port == QLatin1String("<pty>")) port = peer.slavePath();
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BUSLINK_TOOL), {QStringLiteral("-p"), port, QStringLiteral("-t"),
                                           QStringLiteral("50"), QStringLiteral("enquire"),
                                           QStringLiteral("01M100")});
    QVERIFY(p.waitForFinished(30000));
    QVERIFY2(p.exitCode() == 3, p.readAllStandardError().constData()); // nobody answers
    QVERIFY(peer.waitForBytes(1).startsWith("\x04" "01M100\x05"));
    if (!inMap)
        QCOMPARE(QFileInfo(automaticMap + QStringLiteral("/COM3")).symLinkTarget(),
                 peer.slavePath());
}

// Each entry with what a user can do with it, and a link through /proc by the terminal it reaches.
void tst_CommandLine::portsSayWhatCanBeDone()
{
    testsupport::PortMap map;
    testsupport::PtyPeer idle(map, 1);
    testsupport::PtyPeer held(map, 2);
    QVERIFY(idle.isValid() && held.isValid());
    QProcess holder; // another program with the terminal open
    holder.setStandardInputFile(held.slavePath());
    holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(holder.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] {
        return QFileInfo(QStringLiteral("/proc/%1/fd/0").arg(holder.processId())).canonicalFilePath() ==
               held.slavePath();
    }));
    QVERIFY(map.add(4, QStringLiteral("/dev/null")));
    QVERIFY(map.add(5, QStringLiteral("/dev/no-such-tty")));
    QVERIFY(map.add(6, QStringLiteral("/proc/%1/fd/0").arg(holder.processId())));

    const QString inUse = QStringLiteral("in use by sleep (process %1, user %2)")
                              .arg(holder.processId())
                              .arg(QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name));
    QProcess tool;
    tool.start(QStringLiteral(BUSLINK_TOOL), {QStringLiteral("ports")});
    QVERIFY(tool.waitForFinished(30000));
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(tool.exitCode(), 0);
    QStringList lines = QString::fromLocal8Bit(tool.readAllStandardOutput()).split(u'\n');
    QCOMPARE(lines.takeFirst(), QStringLiteral("serial device map: ") + map.dir());
    const QStringList expected = {
        QStringLiteral("COM1\t%1\tfree").arg(idle.slavePath()),
        QStringLiteral("COM2\t%1\t").arg(held.slavePath()) + inUse,
        QStringLiteral("COM4\t/dev/null\tnot a serial device"),
        QStringLiteral("COM5\t/dev/no-such-tty\tnot connected"),
        QStringLiteral("COM6\t%1\t").arg(held.slavePath()) + inUse,
        QString(),
    };
    QCOMPARE(lines, expected);
}

// Several exchanges, one open of the port; each outcome a JSON object a line.
void tst_CommandLine::stepsOnOnePortAsJson()
{
    Simulator sim;
    QVERIFY(sim.start());
    QProcess tool;
    tool.start(QStringLiteral(BUSLINK_TOOL),
               {QStringLiteral("-p"), QStringLiteral("5"), QStringLiteral("--json"),
                QStringLiteral("-t"), QStringLiteral("300"), QStringLiteral("command"),
                QStringLiteral("01M103"), QStringLiteral("enquire"), QStringLiteral("01M100"),
                QStringLiteral("enquire"), QStringLiteral("07M100"), QStringLiteral("enquire"),
                QStringLiteral("01M101")});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 3); // the silent address ends the run
    const QList<QByteArray> lines = tool.readAllStandardOutput().split('\n');
    QCOMPARE(lines.size(), 4); // three objects, the last step never sent
    QList<QJsonObject> steps;
    for (const QByteArray &line : lines.mid(0, 3)) {
        QJsonParseError e;
        steps << QJsonDocument::fromJson(line, &e).object();
        QVERIFY2(e.error == QJsonParseError::NoError, line.constData());
    }
    QCOMPARE(steps[0].value(QLatin1String("step")).toString(), QStringLiteral("command"));
    QCOMPARE(steps[0].value(QLatin1String("ack")).toBool(), true);
    QCOMPARE(steps[1].value(QLatin1String("error")).toInt(), 0);
    const QJsonArray items = steps[1].value(QLatin1String("items")).toArray();
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0].toObject().value(QLatin1String("label")).toString(), QStringLiteral("b"));
    QCOMPARE(items[0].toObject().value(QLatin1String("value")).toString(), QStringLiteral("2x16"));
    QVERIFY(steps[1].value(QLatin1String("reply")).toString().startsWith(QStringLiteral("b\"2x16\"c\"")));
    QCOMPARE(steps[2].value(QLatin1String("text")).toString(), QStringLiteral("07M100"));
    QCOMPARE(steps[2].value(QLatin1String("error")).toInt(), 3); // er_TIMEOUT
    QCOMPARE(steps[2].value(QLatin1String("errorText")).toString(), QStringLiteral("Receive Timeout"));
    QVERIFY(QTest::qWaitFor([&] { return sim.logged().contains("client closed COM5"); }));
    QCOMPARE(sim.logged().count("client opened COM5"), 1);
}

// What the panel would show, as text, live; Ctrl+C ends it normally.
void tst_CommandLine::watchShowsThePanelUntilInterrupted()
{
    Simulator sim;
    QVERIFY(sim.start());
    QProcess tool;
    tool.start(QStringLiteral(BUSLINK_TOOL), {QStringLiteral("-p"), QStringLiteral("5"),
                                              QStringLiteral("watch")});
    QByteArray shown;
    const auto waitFor = [&](const QByteArray &text) {
        return QTest::qWaitFor([&] {
            tool.waitForReadyRead(10);
            shown += tool.readAllStandardOutput();
            return shown.contains(text);
        }, 20000);
    };
    QVERIFY2(waitFor("|TQV318     Ready|\n|23.5\xc2\xb0" "C   Fw 1.04|\n"), shown.constData());
    QVERIFY(waitFor("N-fail off  Pass off  P-fail off  Fault off  fault symbol"));
    ::kill(pid_t(tool.processId()), SIGINT);
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(QTest::qWaitFor([&] { return sim.logged().contains("client closed COM5"); }));
}

// The README's logging rule shows the line's bytes in hexadecimal, both ways.
void tst_CommandLine::lineLoggingRule()
{
    Simulator sim;
    QVERIFY(sim.start());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("buslink.line.debug=true"));
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(BUSLINK_TOOL), {QStringLiteral("-p"), QStringLiteral("5"),
                                              QStringLiteral("enquire"), QStringLiteral("01M100")});
    QVERIFY(tool.waitForFinished(30000));
    const QByteArray err = tool.readAllStandardError();
    QVERIFY2(tool.exitCode() == 0, err.constData());
    QVERIFY2(err.contains("buslink.line: > 04 30 31 4D 31 30 30 05 78\n"), err.constData());
    QVERIFY2(err.contains("buslink.line: < 62 22 32 78 31 36 22"), err.constData());
}

// --web ADDRESS:PORT, as the README's "--web 0.0.0.0:8080" (here on loopback, the port the
// system chooses), with the port named as COMn: the panel says where it serves, on that address,
// and ends on SIGTERM.
void tst_CommandLine::webOnAnAddress()
{
    Simulator sim;
    QVERIFY(sim.start());
    QProcess panel;
    panel.start(QStringLiteral(REMOTEPANEL),
                {QStringLiteral("--web"), QStringLiteral("127.0.0.1:0"),
                 QStringLiteral("--headless"), QStringLiteral("--port"), QStringLiteral("COM5")});
    const QRegularExpression said(QStringLiteral("^remotepanel: web panel at "
                                                 "http://127\\.0\\.0\\.1:[1-9][0-9]*/#token=\\S+$"),
                                  QRegularExpression::MultilineOption);
    QByteArray out;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     panel.waitForReadyRead(10);
                     out += panel.readAllStandardOutput();
                     return said.match(QString::fromLocal8Bit(out)).hasMatch();
                 },
                 20000),
             out.constData());
    QVERIFY2(QTest::qWaitFor([&] { return sim.logged().contains("client opened COM5"); }, 20000),
             sim.logged().constData());
    panel.terminate();
    QVERIFY(panel.waitForFinished(30000));
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
