// What a user is told about a device that exists but cannot be opened: the owner that fits,
// and the program that holds it.

#include "PtyPeer.h"
#include "TtyHolder.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <buslink/PortAccess.h>
#include <buslink/SerialDeviceMap.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <atomic>
#include <thread>
#include <unistd.h>

using buslink::PortAccess;
using testsupport::TtyHolder;

class tst_PortAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void permissionNamesTheOwningGroup_data();
    void permissionNamesTheOwningGroup();
    void permissionOnAnotherUsersTerminal();
    void holderOfAPseudoTerminal();
    void namesOfHoldersAreShownAsText_data();
    void namesOfHoldersAreShownAsText();
    void peerOfAPseudoTerminalIsNoHolder_data();
    void peerOfAPseudoTerminalIsNoHolder();
    void problemOfAFreeAndOfAHeldPort();
    void noHoldersForWhatIsNoSerialDevice();
    void namesFromSeveralThreadsAtOnce();
};

void tst_PortAccess::permissionNamesTheOwningGroup_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("namesGroup");
    QTest::newRow("group may open") << 0660 << true;
    QTest::newRow("owner only") << 0600 << false;
    // Membership would not be enough to open it for reading and writing.
    QTest::newRow("group may only write") << 0620 << false;
    QTest::newRow("group may only read") << 0640 << false;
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
    QVERIFY2(text.startsWith(QStringLiteral("COM4: permission denied on ") + path),
             qPrintable(text));
    QCOMPARE(text.contains(QStringLiteral("'%1'").arg(groupName)) &&
                 text.contains(QStringLiteral("adduser")),
             namesGroup);
    if (!namesGroup) QVERIFY2(text.contains(QStringLiteral("udev")), qPrintable(text));
}

// Another user's terminal (a pseudo-terminal is its user's, group tty may only write to it):
// no group is offered as the cure.
void tst_PortAccess::permissionOnAnotherUsersTerminal()
{
    testsupport::PortMap map;
    testsupport::PtyPeer pty(map, 5);
    QVERIFY(pty.isValid());
    const QByteArray path = QFile::encodeName(pty.slavePath());
    const passwd *nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    const group *tty = ::getgrnam("tty");
    if (::chown(path.constData(), nobody->pw_uid, tty ? tty->gr_gid : gid_t(-1)) != 0)
        QSKIP("only root can give a terminal to another user");
    QCOMPARE(::chmod(path.constData(), 0620), 0);

    const QString text = PortAccess::permissionDenied(QStringLiteral("COM5"), pty.slavePath());
    QVERIFY2(text.startsWith(QStringLiteral("COM5: permission denied on ") + pty.slavePath()),
             qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("adduser")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("a terminal of the user 'nobody'")), qPrintable(text));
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

// A program's name is its user's choice: shown as text, it can neither drive a terminal nor
// take the place of the message's own parts.
void tst_PortAccess::namesOfHoldersAreShownAsText_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("terminal escape")
        << QByteArray("\x1b[2J\x1b]0;x\x07") << "\\x1b[2J\\x1b]0;x\\x07";
    QTest::newRow("line break") << QByteArray("ok\nCOM1: free") << "ok\\x0aCOM1: free";
    QTest::newRow("right-to-left override") << QByteArray("abc\xe2\x80\xae"
                                                          "def")
                                            << "abc\\u{202e}def";
    QTest::newRow("placeholders") << QByteArray("%2 %3 %9") << "%2 %3 %9";
    QTest::newRow("markup") << QByteArray("<b>x</b>") << "<b>x</b>";
}

void tst_PortAccess::namesOfHoldersAreShownAsText()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    testsupport::PortMap map;
    testsupport::PtyPeer pty(map, 6);
    TtyHolder other({QStringLiteral("--name"), QString::fromUtf8(name), QStringLiteral("--lock"),
                     pty.slavePath()});
    QVERIFY2(other.holds(), qPrintable(other.reply()));
    const QString text = PortAccess::inUse(QStringLiteral("COM6"), pty.slavePath());
    QVERIFY2(text.contains(QStringLiteral("in use by %1 (process %2, user ")
                               .arg(shown, QString::number(other.pid()))),
             qPrintable(text));
    for (const QChar c : text)
        QVERIFY2(c.isPrint(), qPrintable(text));
}

// The simulator (or socat) holds a pseudo-terminal's master and often a slave descriptor too:
// it is the port's other end, not a program that keeps others from it, unless it locks it.
void tst_PortAccess::peerOfAPseudoTerminalIsNoHolder_data()
{
    QTest::addColumn<bool>("locks");
    QTest::newRow("peer") << false;
    QTest::newRow("peer that locks the slave") << true;
}

void tst_PortAccess::peerOfAPseudoTerminalIsNoHolder()
{
    QFETCH(bool, locks);
    QStringList how{QStringLiteral("--pair")};
    if (locks) how << QStringLiteral("--lock");
    TtyHolder peer(how);
    QVERIFY2(peer.holds(), qPrintable(peer.reply()));
    const auto who = PortAccess::holders(peer.path());
    QCOMPARE(who.size(), locks ? 1 : 0);
    if (locks) QCOMPARE(who.first().pid, peer.pid());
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

// A device that is no serial line is reported as that, not as in use by whoever has it open.
void tst_PortAccess::noHoldersForWhatIsNoSerialDevice()
{
    testsupport::PortMap map;
    TtyHolder other({QStringLiteral("/dev/null")});
    QVERIFY2(other.holds(), qPrintable(other.reply()));
    map.add(9, QStringLiteral("/dev/null"));
    QCOMPARE(PortAccess::problem(9), QString());
    QCOMPARE(buslink::SerialDeviceMap::describe(buslink::SerialDeviceMap::resolve(9)),
             QStringLiteral("COM9: /dev/null is not a serial device"));
}

// Sessions on threads of their own diagnose their ports at the same time: each is told the
// owner and the group of its own device, never those another thread looked up meanwhile.
void tst_PortAccess::namesFromSeveralThreadsAtOnce()
{
    QTemporaryDir dir;
    const passwd *nobody = ::getpwnam("nobody");
    const group *nogroup = ::getgrgid(nobody ? nobody->pw_gid : gid_t(-1));
    QVERIFY(nobody && nogroup);
    const uid_t otherUid = nobody->pw_uid;
    const gid_t otherGid = nogroup->gr_gid;
    const QString otherUser = QString::fromLocal8Bit(nobody->pw_name);
    const QString otherGroup = QString::fromLocal8Bit(nogroup->gr_name);
    const QString own = dir.filePath(QStringLiteral("ttyOwn"));
    const QString other = dir.filePath(QStringLiteral("ttyOther"));
    for (const QString &path : {own, other}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0660), 0);
    QCOMPARE(::chmod(QFile::encodeName(other).constData(), 0660), 0);
    if (::chown(QFile::encodeName(other).constData(), otherUid, otherGid) != 0)
        QSKIP("only root can give a file to another user");
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(own).constData(), &st), 0);
    QVERIFY(st.st_gid != otherGid);
    const QString ownText = PortAccess::permissionDenied(QStringLiteral("COM1"), own);
    const QString otherText = PortAccess::permissionDenied(QStringLiteral("COM2"), other);
    QVERIFY2(otherText.contains(QStringLiteral("'%1'").arg(otherGroup)), qPrintable(otherText));
    QVERIFY(ownText != otherText);

    std::atomic<bool> wrong{false};
    std::atomic<int> ready{0};
    QString wrongText[2];
    const auto run = [&](int n, const QString &port, const QString &path, const QString &expected) {
        ++ready;
        while (ready.load() < 2) {
        }
        for (int i = 0; i < 20000 && !wrong.load(); ++i) {
            const QString text = PortAccess::permissionDenied(port, path);
            if (text == expected) continue;
            wrongText[n] = text;
            wrong = true;
        }
    };
    std::thread a(run, 0, QStringLiteral("COM1"), own, ownText);
    std::thread b(run, 1, QStringLiteral("COM2"), other, otherText);
    a.join();
    b.join();
    QVERIFY2(!wrong, qPrintable(wrongText[0] + u'\n' + wrongText[1]));
}

QTEST_GUILESS_MAIN(tst_PortAccess)
#include "tst_portaccess.moc"
