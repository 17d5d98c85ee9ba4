/*
 * Checks how priority classes map to nice values and what setting a process's priority gives back.
 * SetProcessPriority answers with a class, or with 0 for a process that does not exist. The
 * outcome depends on privileges, so the raise is tested only as root and the refusal in a separate
 * probe process.
 */
#include "modProcessPriority.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <sys/resource.h>
#include <unistd.h>

using namespace modProcessPriority;

class tst_Priority : public QObject
{
    Q_OBJECT
private slots:
    void classesAndNiceValues_data()
    {
        QTest::addColumn<int>("cls");
        QTest::newRow("idle") << IDLE_PRIORITY_CLASS;
        QTest::newRow("below normal") << BELOW_NORMAL_PRIORITY_CLASS;
        QTest::newRow("normal") << NORMAL_PRIORITY_CLASS;
        QTest::newRow("above normal") << ABOVE_NORMAL_PRIORITY_CLASS;
        QTest::newRow("high") << HIGH_PRIORITY_CLASS;
        QTest::newRow("realtime") << REALTIME_PRIORITY_CLASS;
    }

    // Each class survives the trip through its nice value.
    void classesAndNiceValues()
    {
        QFETCH(int, cls);
        QCOMPARE(classForNice(niceForClass(cls)), cls);
    }

    void aboveNormalIsNiceMinusFive()
    {
        QCOMPARE(niceForClass(ABOVE_NORMAL_PRIORITY_CLASS), -5);
        QCOMPARE(niceForClass(NORMAL_PRIORITY_CLASS), 0);
    }

    void raiseOwnProcess()
    {
        if (::geteuid() != 0) QSKIP("only a privileged process may raise its priority");
        QCOMPARE(SetProcessPriority(0, 0, ABOVE_NORMAL_PRIORITY_CLASS),
                 ABOVE_NORMAL_PRIORITY_CLASS);
        QCOMPARE(getpriority(PRIO_PROCESS, 0), -5);
        // Puts the test process back to nice 0 so that the tests after this one run at normal
        // priority.
        SetProcessPriority(0, 0, NORMAL_PRIORITY_CLASS);
    }

    // A process that may not raise its priority keeps its class and says which it is.
    void unprivilegedProcessReadsBackItsClass()
    {
        QProcess probe;
        // Root could raise the priority, so the probe is started under an unprivileged user and
        // group; any other user starts it directly.
        if (::geteuid() == 0)
            probe.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                         QStringLiteral("--clear-groups"), QStringLiteral(PRIORITY_PROBE)});
        else
            probe.start(QStringLiteral(PRIORITY_PROBE), QStringList());
        QVERIFY(probe.waitForFinished(10000));
        // The probe asks for the above normal class, is refused, and prints class 0x20 (normal)
        // and nice 0.
        QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(),
                 QStringLiteral("0x20 0"));
    }

    void processThatDoesNotExist()
    {
        QCOMPARE(SetProcessPriority(0x7ffffff0, 0, ABOVE_NORMAL_PRIORITY_CLASS), 0);
    }

    void delayWaits()
    {
        QElapsedTimer t;
        t.start();
        DelayMs(20);
        // One millisecond of slack below the 20 requested.
        QVERIFY(t.elapsed() >= 19);
    }
};

QTEST_APPLESS_MAIN(tst_Priority)
#include "tst_priority.moc"
