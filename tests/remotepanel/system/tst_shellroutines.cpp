// Starting a program from a command line without a shell, and waiting for it with the caller's
// events still running.

#include "ShellRoutines.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <signal.h>
#include <unistd.h>

using namespace ShellRoutines;

namespace {
// Children of this process running `command`, from /proc.
QList<pid_t> childrenRunning(const QByteArray &command)
{
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QByteArray comm = line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1);
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (comm == command && rest.size() > 1 && rest[1].toInt() == ::getpid()) found.append(pid);
    }
    return found;
}
} // namespace

class tst_ShellRoutines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitting_data();
    void splitting();
    void quotingRoundTrips_data();
    void quotingRoundTrips();
    void nothingStartedReturnsFalse_data();
    void nothingStartedReturnsFalse();
    void argumentsReachTheProgramAsWritten();
    void eventsRunWhileTheProgramRuns();
    void nestedWaitEndsFirst();
    void quittingLeavesTheProgramRunning();
};

void tst_ShellRoutines::splitting_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("plain") << "xdg-open /home/ann/ports"
                           << QStringList{"xdg-open", "/home/ann/ports"};
    QTest::newRow("blanks around and between") << "  a \t b  " << QStringList{"a", "b"};
    QTest::newRow("double quotes")
        << R"(nautilus "/home/ann/my ports")" << QStringList{"nautilus", "/home/ann/my ports"};
    QTest::newRow("single quotes keep backslashes")
        << R"(x 'a\b "c"')" << QStringList{"x", R"(a\b "c")"};
    QTest::newRow("escapes in double quotes")
        << R"(x "say \"hi\" \\ \n")" << QStringList{"x", R"(say "hi" \ \n)"};
    QTest::newRow("backslash outside quotes") << R"(x a\ b \')" << QStringList{"x", "a b", "'"};
    QTest::newRow("quotes join a word")
        << R"(x pre"mid dle"'post')" << QStringList{"x", "premid dlepost"};
    QTest::newRow("empty quoted word") << R"(x "" y)" << QStringList{"x", "", "y"};
    QTest::newRow("shell syntax is only text")
        << "echo $(id) ; rm -rf ~ | cat"
        << QStringList{"echo", "$(id)", ";", "rm", "-rf", "~", "|", "cat"};
    QTest::newRow("unterminated quote") << R"(x "open)" << QStringList();
    QTest::newRow("empty") << "" << QStringList();
}

void tst_ShellRoutines::splitting()
{
    QFETCH(QString, line);
    QFETCH(QStringList, words);
    QCOMPARE(splitCommandLine(line), words);
}

void tst_ShellRoutines::quotingRoundTrips_data()
{
    QTest::addColumn<QString>("word");
    for (const char *w : {"plain", "", "with space", "it's", R"(a "b" c)", R"(back\slash)",
                          "tab\there", "$(id);|&", "'''"})
        QTest::newRow(w) << QString::fromUtf8(w);
}

void tst_ShellRoutines::quotingRoundTrips()
{
    QFETCH(QString, word);
    const QString line = QStringLiteral("prog ") + quoteArgument(word) + QStringLiteral(" end");
    QCOMPARE(splitCommandLine(line),
             QStringList({QStringLiteral("prog"), word, QStringLiteral("end")}));
}

void tst_ShellRoutines::nothingStartedReturnsFalse_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("missing program") << "/nonexistent/device-manager --all";
    QTest::newRow("missing from PATH") << "tqv318-no-such-program";
    QTest::newRow("not executable") << "/etc/hostname";
    QTest::newRow("empty") << "   ";
    QTest::newRow("malformed") << R"(true "unterminated)";
}

void tst_ShellRoutines::nothingStartedReturnsFalse()
{
    QFETCH(QString, line);
    QVERIFY(!RunAndWait(line));
}

void tst_ShellRoutines::argumentsReachTheProgramAsWritten()
{
    QTemporaryDir dir;
    const QString odd = dir.filePath(QStringLiteral("dev map $(id); it's"));
    QVERIFY(RunAndWait(QStringLiteral("touch ") + quoteArgument(odd)));
    QVERIFY(QFile::exists(odd));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1); // nothing else was run
}

// The caller's timers go on firing during the wait, and the call returns once the program ended.
void tst_ShellRoutines::eventsRunWhileTheProgramRuns()
{
    QTimer timer;
    timer.setInterval(20);
    int ticks = 0;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start();
    bool queuedRan = false;
    QMetaObject::invokeMethod(
        this, [&] { queuedRan = true; }, Qt::QueuedConnection);
    QVERIFY(RunAndWait(QStringLiteral("sleep 1")));
    QVERIFY(queuedRan);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QVERIFY(childrenRunning("sleep").isEmpty());
}

void tst_ShellRoutines::nestedWaitEndsFirst()
{
    QStringList order;
    QTimer::singleShot(50, this, [&] {
        order << QStringLiteral("inner start");
        RunAndWait(QStringLiteral("sleep 0.6"));
        order << QStringLiteral("inner end");
    });
    QVERIFY(RunAndWait(QStringLiteral("sleep 0.2")));
    order << QStringLiteral("outer end");
    QCOMPARE(order, QStringList({"inner start", "inner end", "outer end"}));
}

// The application asked to quit: the wait ends, and the program started stays as it is.
void tst_ShellRoutines::quittingLeavesTheProgramRunning()
{
    QTimer::singleShot(100, this, [] { QCoreApplication::exit(0); });
    QVERIFY(RunAndWait(QStringLiteral("sleep 30")));
    const QList<pid_t> left = childrenRunning("sleep");
    QCOMPARE(left.size(), 1);
    for (pid_t pid : left)
        ::kill(pid, SIGTERM);
    QTRY_VERIFY(childrenRunning("sleep").isEmpty());
}

QTEST_GUILESS_MAIN(tst_ShellRoutines)
#include "tst_shellroutines.moc"
