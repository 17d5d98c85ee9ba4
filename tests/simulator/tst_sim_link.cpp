// tqv318-sim as a program: its entry in the serial device map, how it stops, its control
// socket, the socket transport and its options.
#include "SimFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QTest>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Runs tqv318-sim as a child process and judges it by what other programs can see: the link in the
// port map, exit codes, control replies and bytes on the line. Each test but options() starts its
// own SimProcess with its own temporary folder, so no state passes between tests. Whatever must
// already be in the map is put there before start(); then the test talks through a
// pseudo-terminal, a socket or stdin, ends the process and looks at what is left. The helpers read
// control replies, make competing pseudo-terminals and wait for the process to end.
QString readSocketReply(QLocalSocket &s)
{
    QString reply;
    while (true) {
        // Waiting for a whole line keeps readLine() from returning half of one. The 15 seconds
        // count anew at each arrival; on a timeout the lines so far come back with a marker, so
        // the caller's comparison fails and shows them.
        while (!s.canReadLine())
            if (!s.waitForReadyRead(15000)) return reply + u"<no reply>"_s;
        const QString line = QString::fromUtf8(s.readLine()).trimmed();
        reply += (reply.isEmpty() ? QString() : u"\n"_s) + line;
        // A reply may have several lines, as that to help does. The first that begins with ok or
        // error closes it, and later lines stay buffered for the next call.
        if (line.startsWith(u"ok"_s) || line.startsWith(u"error"_s)) return reply;
    }
}

// A pseudo-terminal of the test's own, standing for another simulator's leftover.
struct OtherPty
{
    int master = -1;
    QString slave;
    OtherPty()
    {
        // O_NOCTTY keeps the new terminal from becoming the test's controlling terminal. The slave
        // can only be opened after grantpt() and unlockpt().
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        // ptsname() may reuse its buffer on the next call, so the name is copied at once.
        slave = QString::fromLatin1(::ptsname(master));
    }
    ~OtherPty()
    {
        // The slave is open only if heldPath() was called; otherwise the descriptor is still -1.
        if (slaveFd >= 0) ::close(slaveFd);
        ::close(master);
    }
    // The slave held open, and a path to it that lives as long as this process holds it.
    QString heldPath()
    {
        // Opened once and kept, so repeated calls give the same path. Process 4000 with descriptor
        // 12 would give /proc/4000/fd/12.
        if (slaveFd < 0) slaveFd = ::open(slave.toLatin1().constData(), O_RDWR | O_NOCTTY);
        return u"/proc/%1/fd/%2"_s.arg(::getpid()).arg(slaveFd);
    }
    int slaveFd = -1;
};

// The state is looked at first because waitForFinished() returns false for a process that has
// already ended.
bool hasEnded(QProcess &p)
{
    return p.state() == QProcess::NotRunning || p.waitForFinished(30000);
}

} // namespace

class TestSimLink : public QObject
{
    Q_OBJECT

private slots:
    void entryIsRemovedWhenItStops_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("end of standard input") << u"eof"_s;
        QTest::newRow("quit command") << u"quit"_s;
        QTest::newRow("SIGTERM") << u"term"_s;
        QTest::newRow("SIGINT") << u"int"_s;
    }
    void entryIsRemovedWhenItStops()
    {
        QFETCH(QString, how);
        SimProcess sim({u"--port"_s, u"3"_s});
        QVERIFY(sim.start());
        // isSymLink() looks at the link itself, while exists() follows it. Together they show that
        // the entry is a link and that it leads to something.
        QVERIFY(QFileInfo(sim.comPath(3)).isSymLink());
        QVERIFY(QFileInfo(sim.comPath(3)).exists());
        // The eof row matches none of these branches and goes straight on to waitForExit().
        if (how == u"quit")
            QCOMPARE(sim.control(u"quit"_s), u"ok"_s);
        else if (how == u"term")
            ::kill(pid_t(sim.process().processId()), SIGTERM);
        else if (how == u"int")
            ::kill(pid_t(sim.process().processId()), SIGINT);
        QVERIFY(sim.waitForExit());
        // A process killed by the default action of SIGTERM or SIGINT would be reported as
        // CrashExit, so the simulator has to catch both and leave by its normal way out.
        QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process().exitCode(), 0);
        // Asking exists() would not do here: a link left behind but leading nowhere would also
        // give false.
        QVERIFY(!QFileInfo(sim.comPath(3)).isSymLink());
    }

    // Whatever ends the simulator, SIGKILL included, the entry it made leads to no device once
    // it is gone, even when the kernel hands its pseudo-terminal's number to someone else.
    void entryLeadsNowhereOnceKilled()
    {
        SimProcess sim({u"--port"_s, u"3"_s});
        QVERIFY(sim.start());
        // The ready line ends in " -> " and the device, so the part after the arrow is the path of
        // the pseudo-terminal.
        const QString device = sim.readyLine().section(u" -> "_s, 1);
        QVERIFY(device.startsWith(u"/dev/pts/"_s));
        QCOMPARE(QFileInfo(sim.comPath(3)).canonicalFilePath(), device);
        PtyClient client;
        QVERIFY(client.open(sim.comPath(3)));
        // The entry must work before the kill, or its leading nowhere afterwards would prove
        // nothing.
        QVERIFY(wire::isGoodFrame(exchange(client, wire::enquiry("01M101"))));
        client.close();

        ::kill(pid_t(sim.process().processId()), SIGKILL);
        QVERIFY(hasEnded(sim.process()));
        QCOMPARE(sim.process().exitStatus(), QProcess::CrashExit);
        // New pseudo-terminals take the lowest free number: take them until one is the
        // simulator's old device, as an unrelated terminal would.
        std::vector<std::unique_ptr<OtherPty>> others;
        // Each one taken stays open in the vector; closing it would free its number and the search
        // would get the same one again. The bound of 64 ends the search if the old number never
        // comes back.
        while (others.size() < 64 && (others.empty() || others.back()->slave != device))
            others.push_back(std::make_unique<OtherPty>());
        // Something else on the machine may hold the number, which is no failure of the simulator,
        // so the test only warns and goes on.
        if (others.back()->slave != device)
            qWarning("%s was not handed out again; checking the entry anyway", qPrintable(device));
        const QFileInfo entry(sim.comPath(3));
        QVERIFY(entry.isSymLink());
        // A link that named the /dev/pts path itself would lead to a live device again at this
        // point, namely to the last OtherPty.
        QVERIFY2(!entry.exists(), qPrintable(entry.canonicalFilePath()));

        // And the next simulator takes the number over.
        SimProcess next({u"--port"_s, u"3"_s});
        // The second simulator has a temporary folder of its own, so the folder for the entry is
        // made and the dead link copied into it before the start.
        QVERIFY(QDir().mkpath(QFileInfo(next.comPath(3)).path()));
        QCOMPARE(::symlink(QFile::encodeName(entry.symLinkTarget()).constData(),
                           QFile::encodeName(next.comPath(3)).constData()),
                 0);
        QVERIFY(next.start({u"--port"_s, u"3"_s}));
        QCOMPARE(QFileInfo(next.comPath(3)).canonicalFilePath(),
                 next.readyLine().section(u" -> "_s, 1));
    }

    // Where replaced is true, the simulator is to start and put its own link there. Otherwise it
    // must refuse to start and leave the entry as it was.
    void existingEntry_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("dangling link") << u"dangling"_s << true;
        QTest::newRow("link to another pseudo-terminal") << u"pty"_s << true;
        QTest::newRow("link to a pseudo-terminal another process holds") << u"held"_s << true;
        QTest::newRow("link to another device") << u"device"_s << false;
        QTest::newRow("regular file") << u"file"_s << false;
    }
    // Sets up one kind of entry at the default port before the simulator runs, then checks either
    // the takeover or the refusal.
    void existingEntry()
    {
        QFETCH(QString, kind);
        QFETCH(bool, replaced);
        SimProcess sim;
        QVERIFY(QDir().mkpath(QFileInfo(sim.comPath()).path()));
        const QByteArray entry = QFile::encodeName(sim.comPath());
        // Lives to the end of the test, so in the pty and held rows the link leads to an open
        // terminal while the simulator decides.
        OtherPty other;
        if (kind == u"dangling")
            QCOMPARE(::symlink("/nonexistent/ttyX", entry.constData()), 0);
        else if (kind == u"pty")
            QCOMPARE(::symlink(other.slave.toLatin1().constData(), entry.constData()), 0);
        else if (kind == u"held")
            QCOMPARE(::symlink(other.heldPath().toLatin1().constData(), entry.constData()), 0);
        else if (kind == u"device")
            QCOMPARE(::symlink("/dev/null", entry.constData()), 0);
        else {
            QFile f(sim.comPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("user data\n");
        }
        const bool started = sim.start();
        QCOMPARE(started, replaced);
        if (replaced) {
            QCOMPARE(QFileInfo(sim.comPath()).canonicalFilePath(),
                     sim.readyLine().section(u" -> "_s, 1));
            return;
        }
        QVERIFY(hasEnded(sim.process()));
        // Exit code 1 stands for a refusal at run time; wrong options give 2, as options() checks.
        QCOMPARE(sim.process().exitCode(), 1);
        // The refused entry must be untouched: the link still has its target, and the file still
        // has its text.
        if (kind == u"device") {
            QCOMPARE(QFileInfo(sim.comPath()).symLinkTarget(), u"/dev/null"_s);
        } else {
            QFile f(sim.comPath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("user data\n"));
        }
    }

    void onlyItsOwnEntryIsRemoved()
    {
        SimProcess sim;
        QVERIFY(sim.start());
        const QByteArray entry = QFile::encodeName(sim.comPath());
        // The user gives COM1 to an adapter while the simulator runs.
        QCOMPARE(::unlink(entry.constData()), 0);
        // The name is the same but the link is no longer the simulator's, so on leaving it must
        // look at what the entry holds and not remove it by name alone.
        QCOMPARE(::symlink("/dev/null", entry.constData()), 0);
        QVERIFY(sim.waitForExit());
        QCOMPARE(QFileInfo(sim.comPath()).symLinkTarget(), u"/dev/null"_s);
    }

    // The entry is made directly in the folder given, as COM12 for port 12, and nothing may appear
    // at the usual place.
    void portsDirOptionOverridesTheEnvironment()
    {
        SimProcess sim;
        const QString other = sim.portsDir() + u"/elsewhere"_s;
        QVERIFY(sim.start({u"--ports-dir"_s, other, u"--port"_s, u"12"_s}));
        QVERIFY(QFileInfo(other + u"/COM12"_s).isSymLink());
        QVERIFY(!QFileInfo(sim.comPath(12)).exists());
        PtyClient client;
        QVERIFY(client.open(other + u"/COM12"_s));
        QVERIFY(wire::isGoodFrame(exchange(client, wire::enquiry("01M101"))));
    }

    void noStdinRunsUntilASignal()
    {
        SimProcess sim({u"--no-stdin"_s});
        QVERIFY(sim.start());
        // Without the option, end of input stops the simulator. The two exchanges that follow show
        // that it runs on.
        sim.process().closeWriteChannel();
        PtyClient client;
        QVERIFY(client.open(sim.comPath()));
        QCOMPARE(exchange(client, wire::command("01M101")), QByteArray("\x06"));
        QVERIFY(wire::isGoodFrame(exchange(client, wire::enquiry("01M101"))));
        ::kill(pid_t(sim.process().processId()), SIGTERM);
        QVERIFY(hasEnded(sim.process()));
        QCOMPARE(sim.process().exitCode(), 0);
        QVERIFY(!QFileInfo(sim.comPath()).isSymLink());
    }

    // Goes through the control socket with one connection, from plain queries to a fault that
    // shows on the line and then quit.
    void controlSocket()
    {
        SimProcess sim;
        const QString path = sim.portsDir() + u"/ctl"_s;
        QVERIFY(sim.start({u"--control-socket"_s, path}));
        sim.process().closeWriteChannel(); // stdin is not the control input now
        QLocalSocket s;
        s.connectToServer(path);
        QVERIFY(s.waitForConnected(15000));
        s.write("status\n");
        QVERIFY(readSocketReply(s).startsWith(u"ok mode=instrument"_s));
        s.write("frobnicate\n");
        QVERIFY(readSocketReply(s).startsWith(u"error: unknown command"_s));
        s.write("help\n");
        const QString help = readSocketReply(s);
        QVERIFY(help.contains(u"nak-next"_s));
        QVERIFY(help.endsWith(u"ok"_s));
        s.write("nak-next\n");
        QCOMPARE(readSocketReply(s), u"ok"_s);
        PtyClient client;
        QVERIFY(client.open(sim.comPath()));
        // The same command is acknowledged with 06 in noStdinRunsUntilASignal(). Here the answer
        // is 15, so what the socket was told reached the simulated instrument.
        QCOMPARE(exchange(client, wire::command("01M101")), QByteArray("\x15"));
        s.write("quit\n");
        // write() only fills a buffer and no event loop runs here, so this wait is what sends the
        // command.
        s.waitForBytesWritten(15000);
        QVERIFY(hasEnded(sim.process()));
        QCOMPARE(sim.process().exitCode(), 0);
        // The socket is a file in the folder, and a normal stop has to remove it too.
        QVERIFY(!QFileInfo(path).exists());
    }

    // Started elsewhere with a relative path, the socket is where it was started, not in the
    // temporary folder.
    void controlSocketRelativePath()
    {
        SimProcess sim;
        // The working directory must be set before the start, as the child takes it over then. The
        // test itself runs elsewhere and so connects by the full path.
        sim.process().setWorkingDirectory(sim.portsDir());
        QVERIFY(sim.start({u"--control-socket"_s, u"sim.ctl"_s}));
        sim.process().closeWriteChannel();
        const QString path = sim.portsDir() + u"/sim.ctl"_s;
        QLocalSocket s;
        s.connectToServer(path);
        QVERIFY2(s.waitForConnected(15000), qPrintable(s.errorString()));
        s.write("quit\n");
        s.waitForBytesWritten(15000);
        QVERIFY(hasEnded(sim.process()));
        QVERIFY(!QFileInfo::exists(path));
    }

    // A line is held up to a bound: one past it is refused and dropped as it comes, and the
    // next line is read as ever.
    void controlLineIsBounded_data()
    {
        QTest::addColumn<bool>("socket");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("reply");
        for (const bool socket : {true, false}) {
            const char *via = socket ? "socket" : "stdin";
            // The newline does not count: 4096 characters are still read as a command, if an
            // unknown one, and 4097 are refused for their length.
            QTest::addRow("%s, at the bound", via) << socket << 4096 << u"error: unknown command"_s;
            QTest::addRow("%s, one more", via) << socket << 4097 << u"error: line too long"_s;
            QTest::addRow("%s, 16 MB", via) << socket << (16 << 20) << u"error: line too long"_s;
        }
    }

    void controlLineIsBounded()
    {
        QFETCH(bool, socket);
        QFETCH(int, length);
        QFETCH(QString, reply);
        SimProcess sim;
        const QString path = sim.portsDir() + u"/ctl"_s;
        QVERIFY(sim.start(socket ? QStringList{u"--control-socket"_s, path} : QStringList()));
        // The status line goes in the same write, right behind the long one. Its normal reply
        // shows that the rest of the refused line was dropped and did not run into it.
        const QByteArray line = QByteArray(length, 'x') + "\nstatus\n";
        QLocalSocket s;
        if (socket) {
            s.connectToServer(path);
            QVERIFY(s.waitForConnected(15000));
            s.write(line);
            QVERIFY(readSocketReply(s).startsWith(reply));
            QVERIFY(readSocketReply(s).startsWith(u"ok mode=instrument"_s));
        } else {
            // Without a control socket the commands go in on stdin and the replies come back on
            // stdout.
            sim.process().write(line);
            QVERIFY(sim.readLine().startsWith(reply));
            QVERIFY(sim.readLine().startsWith(u"ok mode=instrument"_s));
        }
    }

    // A client that sends one line and closes its sending side at once, as
    // "echo status | socat - UNIX-CONNECT:..." does, still reads its reply.
    void controlSocketAnswersAHalfClosedClient_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("reply");
        QTest::newRow("status") << QByteArray("status\n") << u"ok mode=instrument"_s;
        // The quotes keep the space as the argument; bare, it would be lost as a separator,
        // leaving the refused form below.
        QTest::newRow("stray space") << QByteArray("stray ' '\n") << u"ok"_s;
        QTest::newRow("stray space, double quotes") << QByteArray("stray \" \"\n") << u"ok"_s;
        QTest::newRow("refused") << QByteArray("stray\n") << u"error: stray CHAR"_s;
        // The end of input ends the last command as its newline would.
        QTest::newRow("status, no newline") << QByteArray("status") << u"ok mode=instrument"_s;
        QTest::newRow("refused, no newline") << QByteArray("stray") << u"error: stray CHAR"_s;
    }

    void controlSocketAnswersAHalfClosedClient()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, reply);
        SimProcess sim;
        const QString path = sim.portsDir() + u"/ctl"_s;
        QVERIFY(sim.start({u"--control-socket"_s, path}));
        sim.process().closeWriteChannel();

        // Plain socket calls are used because the test has to close the sending side alone and go
        // on reading.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // Strictly less, so that a zero byte from the cleared structure still ends the path.
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        QCOMPARE(::write(fd, line.constData(), size_t(line.size())), ssize_t(line.size()));
        QCOMPARE(::shutdown(fd, SHUT_WR), 0);
        QByteArray got;
        QDeadlineTimer limit(15000);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // The time left shrinks with each round, so the limit is for the whole reply. At least
            // 1 ms is passed, so that bytes already on their way still get a chance.
            if (::poll(&p, 1, int(qMax<qint64>(1, limit.remainingTime()))) <= 0) break;
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // Zero means that the simulator has closed its end. If it keeps the connection open,
            // the poll above runs out instead, and what came is still checked.
            if (n <= 0) break;
            got.append(buf, n);
        }
        ::close(fd);
        QVERIFY2(QString::fromUtf8(got).startsWith(reply), got.constData());
        QVERIFY(got.endsWith('\n'));
    }

    void tcpTransportOneClientAtATime()
    {
        SimProcess sim({u"--tcp"_s, u"0"_s});
        QVERIFY(sim.start());
        QVERIFY(sim.readyLine().startsWith(u"tqv318-sim: tcp 127.0.0.1:"_s));
        // Port 0 lets the system choose a free one, so the real number is read from behind the
        // last colon. toUShort() gives 0 for anything unreadable, which the next check catches.
        const quint16 port = sim.readyLine().section(u':', -1).toUShort();
        QVERIFY(port > 0);
        QTcpSocket first;
        first.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(first.waitForConnected(15000));
        // Collects until n bytes are there, since TCP may deliver a reply in pieces. A timeout
        // returns the short result, which then fails the comparison.
        auto ask = [](QTcpSocket &s, const QByteArray &block, qsizetype n) {
            s.write(block);
            QByteArray got;
            while (got.size() < n && s.waitForReadyRead(15000))
                got += s.readAll();
            return got;
        };
        // Four bytes: a, 1, ETX and the check character, 61^31^03 = 53, which is the letter S.
        QCOMPARE(ask(first, wire::enquiry("01M101"), 4), QByteArray("a1\x03S"));
        QTcpSocket second;
        second.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(second.waitForConnected(15000));
        // The system completes the connection before the simulator can turn it away, so the second
        // client connects and is then dropped. The state is asked first because the drop may
        // already have been noticed.
        QVERIFY(second.state() == QAbstractSocket::UnconnectedState ||
                second.waitForDisconnected(15000));
        // Turning the second client away must not disturb the first.
        QCOMPARE(ask(first, wire::command("01M101"), 1), QByteArray("\x06"));
    }

    // With simulated line timing and latency the bytes may come spread out, yet each of three
    // replies in a row must arrive complete and with a right check character.
    void wireTimeDeliversWholeReplies()
    {
        SimProcess sim(
            {u"--wire-time"_s, u"--settings"_s, u"115200,N,8,1"_s, u"--latency"_s, u"2"_s});
        QVERIFY(sim.start());
        PtyClient client;
        QVERIFY(client.open(sim.comPath(), 115200));
        for (int i = 0; i < 3; ++i) {
            const QByteArray f = exchange(client, wire::enquiry("01M100"));
            QVERIFY2(wire::isGoodFrame(f), f.toHex(' ').constData());
            QCOMPARE(wire::item(f, 'b'), QByteArray("2x16"));
        }
    }

    // Wrong arguments give exit code 2 and a message that names the culprit; help gives 0.
    void options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("help") << QStringList{u"--help"_s} << 0 << u"wrong check character"_s;
        QTest::newRow("help lists control commands")
            << QStringList{u"--help"_s} << 0 << u"bad-cc-next"_s;
        QTest::newRow("port out of range") << QStringList{u"--port"_s, u"0"_s} << 2 << u"--port"_s;
        QTest::newRow("bad line settings")
            << QStringList{u"--settings"_s, u"9600,X,8,1"_s} << 2 << u"--settings"_s;
        QTest::newRow("unknown control command")
            << QStringList{u"--exec"_s, u"bogus"_s} << 2 << u"unknown command"_s;
        QTest::newRow("unknown option") << QStringList{u"--frobnicate"_s} << 2 << u"frobnicate"_s;
    }
    void options()
    {
        QFETCH(QStringList, arguments);
        QProcess p;
        // Run without SimProcess, as these calls end by themselves and give no ready line to wait
        // for.
        p.start(QStringLiteral(TQV318_SIM_BINARY), arguments);
        QVERIFY(p.waitForFinished(30000));
        QFETCH(int, exitCode);
        QCOMPARE(p.exitCode(), exitCode);
        // Both outputs are joined, so a row need not say on which of them its text appears.
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        QFETCH(QString, says);
        QVERIFY2(out.contains(says), qPrintable(out));
    }

    void execRunsControlCommandsAtStart()
    {
        // The option may be given more than once. "slow 5" is one argument with a space in it, as
        // no shell splits it.
        SimProcess sim({u"--exec"_s, u"mute"_s, u"--exec"_s, u"slow 5"_s});
        QVERIFY(sim.start());
        const QString status = sim.control(u"status"_s);
        QVERIFY2(status.contains(u"muted=yes"_s) && status.contains(u"slow=5"_s),
                 qPrintable(status));
    }
};

QTEST_GUILESS_MAIN(TestSimLink)
#include "tst_sim_link.moc"
