// What a user is told about a device that exists but cannot be opened: the owner that fits,
// and the program that holds it.

#include "PtyPeer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <buslink/PortAccess.h>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using buslink::PortAccess;

class tst_PortAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void permissionNamesTheOwningGroup_data();
    void permissionNamesTheOwningGroup();
    void holderOfAPseudoTerminal();
    void peerOfAPseudoTerminal_data();
    void peerOfAPseudoTerminal();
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

void tst_PortAccess::peerOfAPseudoTerminal_data()
{
    QTest::addColumn<bool>("holdsSlave");
    QTest::addColumn<bool>("locksSlave");
    QTest::newRow("master only") << false << false;
    QTest::newRow("master and slave, as the simulator") << true << false;
    QTest::newRow("master and a slave it locked for itself") << true << true;
}

// The program on the other end of a pseudo-terminal is its peer: it keeps nobody off the line
// unless it also locked the slave as a client would.
void tst_PortAccess::peerOfAPseudoTerminal()
{
    QFETCH(bool, holdsSlave);
    QFETCH(bool, locksSlave);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString slave = QString::fromLatin1(::ptsname(master));
    const int slaveFd = ::open(QFile::encodeName(slave).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(slaveFd >= 0);
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t peer = ::fork();
    if (peer == 0) {
        // Only async-signal-safe calls in the child of a threaded process.
        if (!holdsSlave) ::close(slaveFd);
        if (locksSlave) ::flock(slaveFd, LOCK_EX);
        const char one = 1;
        (void)!::write(ready[1], &one, 1);
        for (;;)
            ::pause();
    }
    QVERIFY(peer > 0);
    const auto reap = qScopeGuard([&] {
        ::kill(peer, SIGKILL);
        ::waitpid(peer, nullptr, 0);
    });
    ::close(master);
    ::close(slaveFd);
    char byte = 0;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    ::close(ready[0]);
    ::close(ready[1]);

    testsupport::PortMap map;
    QVERIFY(map.add(9, slave));
    const auto who = PortAccess::holders(slave);
    if (locksSlave) {
        QCOMPARE(who.size(), 1);
        QCOMPARE(who.first().pid, qint64(peer));
        QVERIFY(PortAccess::problem(9).startsWith(QStringLiteral("COM9: ")));
    } else {
        QVERIFY2(who.isEmpty(), qPrintable(PortAccess::inUse(QStringLiteral("COM9"), slave)));
        QCOMPARE(PortAccess::problem(9), QString());
    }

    // A client of the line beside the peer is still named.
    QProcess client;
    client.setStandardInputFile(slave);
    client.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(client.waitForStarted());
    bool named = false;
    for (const PortAccess::Holder &h : PortAccess::holders(slave))
        named = named || h.pid == client.processId();
    QVERIFY(named);
    client.kill();
    client.waitForFinished();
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
