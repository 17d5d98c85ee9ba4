// buslink-tool run as a separate process, with the test playing the instrument.

#include "PtyPeer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <buslink/SerialComm.h>
#include <memory>
#include <tqv318_version.h>
#include <unistd.h>

using buslink::SerialComm;
using testsupport::PortMap;
using testsupport::PtyPeer;

namespace {

// Frames content as the instrument does, with a check character that covers the ETX. For "a1" that
// is 61 ^ 31 ^ 03 = 53, the letter S.
QByteArray reply(const QByteArray &content)
{
    QByteArray frame = content + '\x03';
    char cc = 0;
    for (const char c : frame)
        cc ^= c;
    return frame + cc;
}

// A whole block from the tool: EOT, text, ETX or ENQ, check character.
bool wholeBlock(const QByteArray &in)
{
    // indexOf gives -1 for the terminator that is absent, so the maximum picks the one present.
    // For EOT, "01M101", ENQ, y the end is at 7 and the size is 9, which is more than 8, so the
    // check character has arrived.
    const qsizetype end = qMax(in.indexOf('\x03'), in.indexOf('\x05'));
    return in.startsWith('\x04') && end > 0 && in.size() > end + 1;
}

// The instrument's side: answers the first whole block the tool sends, once (nothing when the
// answer is empty). Returns what the tool has sent.
std::shared_ptr<const QByteArray> answerFirstBlock(QObject *context, PtyPeer &peer,
                                                   const QByteArray &answer)
{
    // Shared between the handler and the caller, so the bytes stay readable after this function
    // returns. The peer is held by reference and must outlive the connection's use.
    auto in = std::make_shared<QByteArray>();
    QObject::connect(&peer, &PtyPeer::received, context,
                     [&peer, in, answer](const QByteArray &bytes) {
                         // Taken before the new bytes are appended: the answer goes out just at
                         // the step from incomplete to complete, however the block is split into
                         // reads, and later bytes don't set it off again.
                         const bool before = wholeBlock(*in);
                         in->append(bytes);
                         if (wholeBlock(*in) && !before && !answer.isEmpty()) peer.write(answer);
                     });
    return in;
}

// What one run of the tool left behind. A code of -1 stands for a tool that didn't start, crashed
// or had to be killed, which keeps these apart from the tool's own exit statuses.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// Runs the tool while the test's own events (the instrument's side) go on.
Run runTool(const QStringList &args, const QString &program = QStringLiteral(BUSLINK_TOOL))
{
    QProcess tool;
    tool.start(program, args);
    Run r;
    if (!tool.waitForStarted(10000)) return r;
    QDeadlineTimer limit(20000);
    // waitForFinished alone would not run the peer's handlers in this process, and the tool would
    // wait for an answer that can't come. So short turns of 5 ms alternate between the two until
    // the tool ends or 20 seconds have passed.
    while (tool.state() != QProcess::NotRunning && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        tool.waitForFinished(5);
    }
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished();
        return r;
    }
    // exitCode means nothing after a crash, so only a normal exit passes it on.
    r.code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    r.out = QString::fromLocal8Bit(tool.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(tool.readAllStandardError());
    return r;
}

QStringList words(const char *text)
{
    // Skips empty parts, so doubled spaces in a literal don't turn into empty arguments.
    return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

// Each test starts the tool as a process and judges it by its exit status, its two output streams
// and the bytes that reached the test's end of the line. The peers live in this process, so they
// answer only while runTool processes events.
class tst_Tool : public QObject
{
    Q_OBJECT
private slots:
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void exitCodes_data();
    void exitCodes();
    void itemsAsTheLibraryGivesThem();
    void traceShowsWhatCrossedTheLine_data();
    void traceShowsWhatCrossedTheLine();
    void textGoesOnTheLineAsItsBytes_data();
    void textGoesOnTheLineAsItsBytes();
    void portFailures();
    void throughTheNetwork_data();
    void throughTheNetwork();
    void portsDirReplacesTheMap();
};

// Rows hold a whole command line, split at single spaces by the test, so an argument can't contain
// a space. Some combine options that are valid alone, such as --tcp with --udp, or leave out one
// that another needs.
void tst_Tool::usageErrors_data()
{
    QTest::addColumn<QString>("args");
    QTest::newRow("unknown command") << QStringLiteral("frob");
    QTest::newRow("port not a number") << QStringLiteral("-p abc enquire 01M101");
    QTest::newRow("port out of range") << QStringLiteral("-p 0 enquire 01M101");
    QTest::newRow("time-out not a number") << QStringLiteral("-t abc enquire 01M101");
    QTest::newRow("bad settings") << QStringLiteral("-s bogus enquire 01M101");
    QTest::newRow("bad settings for ports") << QStringLiteral("-s 9600,X,8,1 ports");
    QTest::newRow("extra argument") << QStringLiteral("enquire 01M101 more");
    QTest::newRow("ports with text") << QStringLiteral("ports 01M101");
    QTest::newRow("enquire without text") << QStringLiteral("enquire");
    QTest::newRow("unknown option") << QStringLiteral("--frob ports");
    QTest::newRow("tcp without host") << QStringLiteral("--tcp 5000 enquire 01M101");
    QTest::newRow("host without port") << QStringLiteral("--host 127.0.0.1 enquire 01M101");
    QTest::newRow("tcp and udp") << QStringLiteral("--host h --tcp 1 --udp 1 enquire 01M101");
    QTest::newRow("host and serial port") << QStringLiteral("--host h --tcp 1 -p 2 enquire 01M1");
    QTest::newRow("network port out of range") << QStringLiteral("--host h --tcp 70000 enquire x");
    QTest::newRow("missing ports dir") << QStringLiteral("--ports-dir /nonexistent/dir ports");
}

// No port map or peer is set up, since these command lines must be turned down as usage errors,
// status 2, and not as port failures, status 5.
void tst_Tool::usageErrors()
{
    QFETCH(QString, args);
    const Run r = runTool(args.split(u' '));
    QCOMPARE(r.code, 2);
    // Standard output has to stay empty, so a caller reading answers from it can't mistake the
    // message for one.
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    QVERIFY2(r.err.startsWith(QLatin1String("buslink-tool: ")), qPrintable(r.err));
}

void tst_Tool::helpAndVersion()
{
    const Run version = runTool({QStringLiteral("--version")});
    QCOMPARE(version.code, 0);
    // The two literals are joined at compile time, so the version macro must expand to a string
    // literal.
    QCOMPARE(version.out.trimmed(), QStringLiteral("buslink-tool " TQV318_VERSION_STRING));

    const Run help = runTool({QStringLiteral("--help")});
    QCOMPARE(help.code, 0);
    QVERIFY(help.err.isEmpty());
    // The exit statuses are part of what scripts rely on, so the help has to list them; the two
    // spaces after each number are matched as well.
    for (const char *needle :
         {"--host", "--tcp", "--udp", "--ports-dir", "--trace", "--port", "--settings", "--timeout",
          "Exit status", "2  usage error", "3  time-out", "4  NAK", "5  port failure"})
        QVERIFY2(help.out.contains(QLatin1String(needle)), needle);
}

void tst_Tool::exitCodes_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("answer"); // empty: the instrument stays silent
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("output");
    QTest::newRow("enquiry answered")
        << QStringLiteral("enquire 01M101") << reply("a1") << 0 << QStringLiteral("a = 1");
    QTest::newRow("command acknowledged")
        << QStringLiteral("command 01M103") << QByteArray("\x06") << 0 << QStringLiteral("ACK");
    QTest::newRow("command refused")
        << QStringLiteral("command 01M103") << QByteArray("\x15") << 4 << QStringLiteral("NAK");
    QTest::newRow("no answer") << QStringLiteral("enquire 01M101") << QByteArray() << 3
                               << QStringLiteral("no reply within 300 ms");
    // Flipping one bit of the last byte turns the check character from 53 into 13. Content and ETX
    // stay whole, so the check character is the only thing wrong with the reply.
    QByteArray spoilt = reply("a1");
    spoilt.back() = char(spoilt.back() ^ 0x40);
    QTest::newRow("bad check character")
        << QStringLiteral("enquire 01M101") << spoilt << 1 << QStringLiteral("Checksum");
}

void tst_Tool::exitCodes()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, answer);
    QFETCH(int, code);
    QFETCH(QString, output);
    PortMap map;
    PtyPeer peer(map, 4);
    QVERIFY(peer.isValid());
    answerFirstBlock(this, peer, answer);
    // The time-out of 300 ms keeps the silent row short and is the figure its expected message
    // names, so both must change together.
    const Run r = runTool(words("-p 4 -t 300") + command.split(u' '));
    QCOMPARE(r.code, code);
    // Both streams are joined because the expected text is on standard output for a success and on
    // standard error for a failure.
    QVERIFY2((r.out + r.err).contains(output), qPrintable(r.out + r.err));
    // failures go to standard error, answers to standard output
    QCOMPARE(r.err.isEmpty(), code == 0);
}

void tst_Tool::itemsAsTheLibraryGivesThem()
{
    // A progress bar of 0xFF characters, a repeated label: the value list splits at every 0xFF,
    // so only GetZelbusItem pairs each label with its value.
    PortMap map;
    PtyPeer peer(map, 5);
    QVERIFY(peer.isValid());
    // Label e comes twice, with 1 and 2, and the bar in d ends in two spaces; both have to survive
    // into the printed items.
    answerFirstBlock(this, peer, reply("c\"Testing\"d\"\xFF\xFF\xFF  \"e1e2"));
    const Run r = runTool(words("-p 5 enquire 01M100"));
    QCOMPARE(r.code, 0);
    // The first line of output isn't an item and is dropped. The final newline leaves an empty
    // last part, which is why the expected list ends with an empty string.
    const QStringList items = r.out.split(u'\n').mid(1);
    QCOMPARE(items, QStringList({QStringLiteral("  c = Testing"),
                                 QStringLiteral("  d = <xFF><xFF><xFF>  "),
                                 QStringLiteral("  e = 1"), QStringLiteral("  e = 2"), QString()}));
}

void tst_Tool::traceShowsWhatCrossedTheLine_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("code");
    QByteArray spoilt = reply("a1");
    spoilt.back() = char(spoilt.back() ^ 0x40);
    // With the leading label the content is 1,501 bytes and the frame 1,503. The run is expected
    // to fail with status 1, yet the trace must still show the whole frame.
    QByteArray longReply(1500, 'x');
    longReply.prepend('a');
    QTest::newRow("reply") << QStringLiteral("enquire 01M101") << reply("a1") << 0;
    QTest::newRow("timestamps") << QStringLiteral("--timestamps enquire 01M101") << reply("a1")
                                << 0;
    QTest::newRow("ACK") << QStringLiteral("command 01M103") << QByteArray("\x06") << 0;
    // Expected as a time-out, status 3; status 4 is what a NAK to a command gives.
    QTest::newRow("NAK to an enquiry")
        << QStringLiteral("enquire 01M101") << QByteArray("\x15") << 3;
    // The length is given explicitly. The z after 7F isn't a hex digit, so the escape ends there
    // and the array holds six bytes.
    QTest::newRow("garbage") << QStringLiteral("enquire 01M101")
                             << QByteArray("\xE0\xE0\x01\x7Fzz", 6) << 3;
    QTest::newRow("bad check character") << QStringLiteral("enquire 01M101") << spoilt << 1;
    QTest::newRow("1,500 characters") << QStringLiteral("enquire 01M101") << reply(longReply) << 1;
}

// Rebuilds both directions of the traffic from the trace's hex columns and compares them with what
// the peer received and what it sent. How the reply was cut into reads doesn't matter, since the
// pieces are joined before the comparison.
void tst_Tool::traceShowsWhatCrossedTheLine()
{
    QFETCH(QString, options);
    QFETCH(QByteArray, answer);
    QFETCH(int, code);
    PortMap map;
    PtyPeer peer(map, 5);
    QVERIFY(peer.isValid());
    const auto in = answerFirstBlock(this, peer, answer);
    const bool stamped = options.contains(QLatin1String("--timestamps"));
    const Run r = runTool(words("--trace -p 5 -t 300") + options.split(u' '));
    QCOMPARE(r.code, code);

    // Each read is a line of its own; together they hold every character that came.
    static const QRegularExpression line(
        QStringLiteral("^([<>]) (\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6}  )?"
                       "((?:[0-9A-F]{2} )*[0-9A-F]{2})   (.*)$"));
    // Lines marked > add to the first and lines marked < to the second, in the order they were
    // printed.
    QByteArray sent, received;
    for (const QString &text : r.err.split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch()) continue; // the failure's own message
        // The captured length is zero when the optional stamp is missing, so a trace line without
        // a stamp fails a run with --timestamps, and a stamped line fails a run without it.
        QCOMPARE(m.capturedLength(2) > 0, stamped);
        // fromHex skips the spaces between the pairs, so the column can be converted as it stands.
        const QByteArray bytes = QByteArray::fromHex(m.captured(3).toLatin1());
        (m.captured(1) == u'>' ? sent : received) += bytes;
    }
    QCOMPARE(sent, *in);
    QCOMPARE(received, answer);
    // The trace belongs on standard error; a control-character name here would mean that it had
    // got in among the answers.
    QVERIFY(!r.out.contains(QLatin1String("<EOT>")));
    // Checks the readable column, which the hex comparison above leaves out. The S is the check
    // character of "a1".
    if (code == 0)
        QVERIFY2(r.err.contains(answer == "\x06" ? QLatin1String("   <ACK>")
                                                 : QLatin1String("   a1<ETX>S")),
                 qPrintable(r.err));
}

// E9 and DF are each invalid as UTF-8 when they stand alone, and C3 A9 is one character in two
// bytes. A tool that decoded and encoded the text again could change either kind.
void tst_Tool::textGoesOnTheLineAsItsBytes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("not UTF-8") << QByteArray("01M1\xE9");
    QTest::newRow("the LCD's degree sign") << QByteArray("01M1\xDF");
    QTest::newRow("UTF-8") << QByteArray("01M1\xC3\xA9");
}

void tst_Tool::textGoesOnTheLineAsItsBytes()
{
    QFETCH(QByteArray, text);
    PortMap map;
    PtyPeer peer(map, 5);
    QVERIFY(peer.isValid());
    // An ACK lets the command end with status 0 without waiting for the time-out.
    const auto in = answerFirstBlock(this, peer, QByteArray("\x06"));
    // Through a shell, since QProcess hands its arguments on in the locale's encoding.
    QByteArray octal;
    // Writes each byte as a three-digit octal escape, E9 as \351 and the digit 0 as \060. The
    // padding stops printf from taking in a following digit, and uchar keeps bytes above 7F from
    // becoming negative numbers.
    for (const char c : text)
        octal += '\\' + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
    // The argument after the script becomes $0, so the tool's path needs no quoting inside the
    // script. With exec the tool replaces the shell, and the exit status and output are its own.
    const Run r = runTool(
        {QStringLiteral("-c"),
         QStringLiteral("exec \"$0\" -p 5 command \"$(printf '%1')\"").arg(QLatin1String(octal)),
         QStringLiteral(BUSLINK_TOOL)},
        QStringLiteral("/bin/sh"));
    QCOMPARE(r.code, 0);
    // The check character covers the text and ETX but not the EOT in front, so EOT is added only
    // in the comparison.
    char cc = 0;
    for (const char c : text + '\x03')
        cc ^= c;
    QCOMPARE(*in, '\x04' + text + '\x03' + cc);
}

void tst_Tool::portFailures()
{
    PortMap map;
    // The map has no entry for port 9, so the message has to name the port as COM9 for the user to
    // recognise it.
    const Run unmapped = runTool(words("-p 9 enquire 01M101"));
    QCOMPARE(unmapped.code, 5);
    QVERIFY2(unmapped.err.contains(QLatin1String("COM9")), qPrintable(unmapped.err));

    // Another program holds the port: the tool names it.
    PtyPeer peer(map, 6);
    QVERIFY(peer.isValid());
    // The holder opens the port in the test's own process, so the process number the tool reports
    // must be the one getpid gives here.
    const std::unique_ptr<SerialComm> holder = SerialComm::create(QStringLiteral("holder"), this);
    holder->setCommPort(6);
    QVERIFY(holder->setPortOpen(true));
    const Run held = runTool(words("-p 6 enquire 01M101"));
    QCOMPARE(held.code, 5);
    QVERIFY2(held.err.contains(QLatin1String("in use by")), qPrintable(held.err));
    QVERIFY2(held.err.contains(QStringLiteral("process %1").arg(::getpid())), qPrintable(held.err));
}

void tst_Tool::throughTheNetwork_data()
{
    QTest::addColumn<bool>("udp");
    QTest::newRow("tcp") << false;
    QTest::newRow("udp") << true;
}

// Plays the instrument behind a socket and expects the same answer and trace as on a serial port.
// The handlers capture locals by reference, which works because runTool processes their events
// before this function returns.
void tst_Tool::throughTheNetwork()
{
    QFETCH(bool, udp);
    QTcpServer server;
    QUdpSocket datagrams;
    QByteArray in;
    quint16 port = 0;
    if (udp) {
        // Port 0 lets the system pick a free port, so the test doesn't collide with other
        // programs; the number chosen is read back and given to the tool.
        QVERIFY(datagrams.bind(QHostAddress::LocalHost, 0));
        port = datagrams.localPort();
        connect(&datagrams, &QUdpSocket::readyRead, this, [&] {
            while (datagrams.hasPendingDatagrams()) {
                QHostAddress from;
                quint16 fromPort = 0;
                QByteArray d(int(datagrams.pendingDatagramSize()), '\0');
                // UDP has no connection to answer on, so the sender's address and port are kept
                // from the datagram and the reply is sent there.
                datagrams.readDatagram(d.data(), d.size(), &from, &fromPort);
                in += d;
                if (wholeBlock(in)) datagrams.writeDatagram(reply("a1"), from, fromPort);
            }
        });
    } else {
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        port = server.serverPort();
        connect(&server, &QTcpServer::newConnection, this, [&] {
            // The server owns the socket it hands out. The inner handler copies the pointer,
            // because this variable is gone by the time data arrives.
            QTcpSocket *s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [&, s] {
                in += s->readAll();
                if (wholeBlock(in)) s->write(reply("a1"));
            });
        });
    }
    const QString kind = udp ? QStringLiteral("--udp") : QStringLiteral("--tcp");
    const Run r =
        runTool({QStringLiteral("--trace"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                 kind, QString::number(port), QStringLiteral("enquire"), QStringLiteral("01M101")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QLatin1String("a = 1")), qPrintable(r.out + r.err));
    // The socket's writes and reads are traced as the serial port's are.
    QVERIFY2(r.err.contains(QLatin1String("> 04 30 31 4D 31 30 31 05 79   <EOT>01M101<ENQ>y")),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("< 61 31 03 53   a1<ETX>S")), qPrintable(r.err));
    // The literal is split after EOT, since a hex escape would otherwise take in the digits that
    // follow. Comparing the whole buffer also shows that the tool sent the enquiry just once.
    QCOMPARE(in, QByteArray("\x04"
                            "01M101\x05y"));

    // UDP is left out because it sets up no connection that could be refused. For TCP, closing the
    // server leaves a port number where nothing listens any more.
    if (!udp) {
        server.close();
        const Run refused =
            runTool({QStringLiteral("--host"), QStringLiteral("127.0.0.1"), kind,
                     QString::number(port), QStringLiteral("enquire"), QStringLiteral("01M101")});
        QCOMPARE(refused.code, 5);
        QVERIFY2(refused.err.contains(QLatin1String("no connection to 127.0.0.1")),
                 qPrintable(refused.err));
    }
}

void tst_Tool::portsDirReplacesTheMap()
{
    PortMap map; // the environment's map, which must not be the one listed
    PtyPeer peer(map, 2);
    QVERIFY(peer.isValid());
    QTemporaryDir other;
    // The link gives the peer's device the name COM7 in the other folder, while the environment's
    // map knows it as COM2. The name listed therefore tells which of the two folders the tool
    // read.
    QVERIFY(QFile::link(peer.slavePath(), other.filePath(QStringLiteral("COM7"))));
    const Run r = runTool({QStringLiteral("--ports-dir"), other.path(), QStringLiteral("ports")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("COM7\t%1\tfree").arg(peer.slavePath())),
             qPrintable(r.out));
    QVERIFY(!r.out.contains(QLatin1String("COM2")));
    // The folder itself has to appear in the output, too.
    QVERIFY(r.out.contains(other.path()));
}

QTEST_GUILESS_MAIN(tst_Tool)
#include "tst_tool.moc"
