// What a user is told about a device that exists but cannot be opened: the owner that fits,
// and the program that holds it.

#include "PtyPeer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <buslink/PortAccess.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using buslink::PortAccess;

class tst_PortAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void permissionNamesTheOwningGroup_data();
    void permissionNamesTheOwningGroup();
    void holderOfAPseudoTerminal();
    void problemOfAFreeAndOfAHeldPort();
};

void tst_PortAccess::permissionNamesTheOwningGroup_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("namesGroup");
    QTest::newRow("group may open") << 0660 << true;
    QTest::newRow("owner only") << 0600 << false;
}

void tst_PortAccess::permissionNamesTheOwningGroup()
{
    QFETCH(int, mode);
    QFETCH(bool, namesGroup);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ttyX"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    const group *gr = ::getgrgid(st.st_gid);
    QVERIFY(gr);
    const QString groupName = QString::fromLocal8Bit(gr->gr_name);

    const QString text = PortAccess::permissionDenied(QStringLiteral("COM4"), path);
    QVERIFY2(text.startsWith(QStringLiteral("COM4: permission denied on ") + path), qPrintable(text));
    QCOMPARE(text.contains(QStringLiteral("'%1'").arg(groupName)) &&
                 text.contains(QStringLiteral("adduser")),
             namesGroup);
    if (!namesGroup) QVERIFY2(text.contains(QStringLiteral("udev")), qPrintable(text));
}

void tst_PortAccess::holderOfAPseudoTerminal()
{
    testsupport::PortMap map;
    testsupport::PtyPeer pty(map, 6);
    QVERIFY(pty.isValid());
    QVERIFY(PortAccess::holders(pty.slavePath()).isEmpty());

    QProcess sleeper;
    sleeper.setStandardInputFile(pty.slavePath());
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(sleeper.waitForStarted());
    const auto who = PortAccess::holders(pty.slavePath());
    QCOMPARE(who.size(), 1);
    QCOMPARE(who.first().pid, sleeper.processId());
    QCOMPARE(who.first().command, QStringLiteral("sleep"));
    const QString text = PortAccess::inUse(QStringLiteral("COM6"), pty.slavePath());
    QVERIFY2(text.contains(QStringLiteral("sleep (process %1").arg(sleeper.processId())),
             qPrintable(text));
    sleeper.kill();
    sleeper.waitForFinished();
}

void tst_PortAccess::problemOfAFreeAndOfAHeldPort()
{
    testsupport::PortMap map;
    testsupport::PtyPeer pty(map, 7);
    QVERIFY(pty.isValid());
    QCOMPARE(PortAccess::problem(7), QString());
    QCOMPARE(PortAccess::problem(8), QString()); // no entry: reported elsewhere

    QProcess holder;
    holder.setStandardInputFile(pty.slavePath());
    holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(holder.waitForStarted());
    QVERIFY(PortAccess::problem(7).startsWith(QStringLiteral("COM7: ")));
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(PortAccess::problem(7), QString());
}

QTEST_GUILESS_MAIN(tst_PortAccess)
#include "tst_portaccess.moc"
