// The socket facility on its own, against real peers on 127.0.0.1: the state codes it reports,
// one send-complete per completed send, and reads that keep what a peer sent before it went.

#include "SocketPeer.h"
#include "transport/SocketControl.h"

#include <QSignalSpy>
#include <QTest>

using buslink::SocketControl;

namespace {

// True for either end of a connect, so a wait on it stops at a failure as soon as at a success and
// the caller then checks which one it was.
bool settled(int state)
{
    return state == SocketControl::Connected || state == SocketControl::Error;
}

// Reads one character at a time until count have come, a read fails or 5 s pass.
QByteArray readChars(SocketControl &s, int count)
{
    // A short result means a read failed or the time ran out. The outcome of the wait is dropped,
    // so callers must compare the bytes they get.
    QByteArray got;
    QByteArray c;
    bool failed = false;
    (void)QTest::qWaitFor(
        [&] {
            // Drains what is already there. An empty read that did not fail leaves the loop, and
            // qWaitFor runs the event loop before trying again, which lets more bytes arrive.
            while (got.size() < count && !failed) {
                failed = !s.getData(1, &c);
                if (c.isEmpty()) break;
                got += c;
            }
            return got.size() >= count || failed;
        },
        5000);
    return got;
}

} // namespace

// Each test builds its own socket and peer. The QTRY_ macros run the event loop while they poll; a
// plain QCOMPARE straight after a call checks what that call itself left behind.
class tst_SocketControl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void connectOutcome_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("peer"); // "listening", "closed"
        // Plain numbers, not enumerators: settled() waits by name, and QTEST then holds the code
        // to 7 or 9, so renumbering the enum fails here.
        QTest::addColumn<int>("state");
        QTest::newRow("TCP, listening") << 0 << "127.0.0.1"
                                        << "listening" << 7;
        QTest::newRow("TCP, name") << 0 << "localhost"
                                   << "listening" << 7;
        QTest::newRow("TCP, closed port") << 0 << "127.0.0.1"
                                          << "closed" << 9;
        QTest::newRow("TCP, empty host") << 0 << ""
                                         << "listening" << 9;
        // A UDP connect only names the peer: it succeeds whether anybody listens or not.
        QTest::newRow("UDP, listening") << 1 << "127.0.0.1"
                                        << "listening" << 7;
        QTest::newRow("UDP, name") << 1 << "localhost"
                                   << "listening" << 7;
        QTest::newRow("UDP, closed port") << 1 << "127.0.0.1"
                                          << "closed" << 7;
    }
    void connectOutcome()
    {
        QFETCH(int, protocol);
        QFETCH(QString, host);
        QFETCH(QString, peer);
        InstrumentPeer listening(protocol == 1 ? InstrumentPeer::Udp : InstrumentPeer::Tcp);
        QVERIFY(listening.isValid());
        SocketControl s;
        QCOMPARE(s.state(), int(SocketControl::Closed));
        s.setProtocol(protocol);
        s.setRemoteHost(host);
        // The listening peer exists in every row, but a "closed" row aims at closedTcpPort()
        // instead, for UDP too.
        s.setRemotePort(peer == QLatin1String("closed") ? asRemotePort(closedTcpPort())
                                                        : listening.remotePort());
        s.connectToPeer();
        QTRY_VERIFY(settled(s.state()));
        QTEST(s.state(), "state");
        s.close();
        // Closed must follow at once, from a connection (7) and from a failed connect (9) alike.
        QCOMPARE(s.state(), int(SocketControl::Closed));
    }

    void connectThatNeverCompletes()
    {
        StalledListener stalled;
        QVERIFY(stalled.isValid());
        SocketControl s;
        s.setRemoteHost(QStringLiteral("127.0.0.1"));
        s.setRemotePort(stalled.remotePort());
        s.connectToPeer();
        // No events have run since connectToPeer(), so the call itself must set this state.
        QCOMPARE(s.state(), int(SocketControl::Connecting));
        QByteArray c;
        // While connecting, reads and sends are refused; nothing is queued for later.
        QVERIFY(!s.getData(1, &c));
        QVERIFY(!s.sendData("x"));
        s.close();
        QCOMPARE(s.state(), int(SocketControl::Closed));
    }

    // What arrived before the peer went stays readable; only then do reads fail.
    void droppedPeer_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("closed") << false;
        QTest::newRow("reset") << true;
    }
    void droppedPeer()
    {
        QFETCH(bool, reset);
        InstrumentPeer peer(InstrumentPeer::Tcp);
        // Without setProtocol() the socket has to default to TCP, since the peer here is a TCP
        // one.
        SocketControl s;
        s.setRemoteHost(QStringLiteral("127.0.0.1"));
        s.setRemotePort(peer.remotePort());
        s.connectToPeer();
        QTRY_COMPARE(s.state(), int(SocketControl::Connected));
        // The client can be connected before the peer has accepted, and send() and drop() need the
        // accepted connection.
        QTRY_VERIFY(peer.connection());
        peer.send("hello");
        peer.drop(reset);
        // Closing, not Closed: the peer has gone but its five bytes are still unread.
        QTRY_COMPARE(s.state(), int(SocketControl::Closing));
        QCOMPARE(s.bytesAvailable(), qint64(5));
        QCOMPARE(readChars(s, 5), QByteArray("hello"));
        // The old content shows that a failed read also empties the output.
        QByteArray c = "stale";
        QVERIFY(!s.getData(1, &c));
        QCOMPARE(c, QByteArray());
        QVERIFY(!s.sendData("x"));
    }

    void readsTakeAtMostTheCountAsked()
    {
        InstrumentPeer peer(InstrumentPeer::Tcp);
        SocketControl s;
        s.setRemoteHost(QStringLiteral("127.0.0.1"));
        s.setRemotePort(peer.remotePort());
        s.connectToPeer();
        QTRY_COMPARE(s.state(), int(SocketControl::Connected));
        QByteArray c = "stale";
        QVERIFY(s.getData(1, &c)); // nothing yet: an empty read, not a failure
        QCOMPARE(c, QByteArray());
        QTRY_VERIFY(peer.connection());
        peer.send("abcdef");
        // Waits for all six bytes, so the first read of 4 cannot come up short.
        QTRY_COMPARE(s.bytesAvailable(), qint64(6));
        QVERIFY(s.getData(4, &c));
        QCOMPARE(c, QByteArray("abcd"));
        // Two bytes are left for a request of 4: a short read still succeeds.
        QVERIFY(s.getData(4, &c));
        QCOMPARE(c, QByteArray("ef"));
        QCOMPARE(s.bytesAvailable(), qint64(0));
    }

    // A one-character read of a datagram keeps the rest of it for the next reads.
    void datagramsAreNotCut()
    {
        InstrumentPeer peer(InstrumentPeer::Udp);
        SocketControl s;
        s.setProtocol(1);
        s.setRemoteHost(QStringLiteral("127.0.0.1"));
        s.setRemotePort(peer.remotePort());
        s.connectToPeer();
        QTRY_COMPARE(s.state(), int(SocketControl::Connected));
        QVERIFY(s.sendData("hi")); // tells the peer where to answer
        QTRY_COMPARE(peer.received, QByteArray("hi"));
        peer.send("abc");
        peer.send("");
        peer.send("de");
        // Five characters span both texts: "a" is read first and "bc" must survive for the next
        // two reads, then "de" follows.
        QCOMPARE(readChars(s, 5), QByteArray("abcde"));
    }

    void oneCompletionPerSend_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("TCP") << 0;
        QTest::newRow("UDP") << 1;
    }
    void oneCompletionPerSend()
    {
        QFETCH(int, protocol);
        InstrumentPeer peer(protocol == 1 ? InstrumentPeer::Udp : InstrumentPeer::Tcp);
        SocketControl s;
        // Attached before the connect, so a signal emitted while connecting would spoil the counts
        // below.
        QSignalSpy complete(&s, &SocketControl::SendComplete);
        s.setProtocol(protocol);
        s.setRemoteHost(QStringLiteral("127.0.0.1"));
        s.setRemotePort(peer.remotePort());
        s.connectToPeer();
        QTRY_COMPARE(s.state(), int(SocketControl::Connected));
        QVERIFY(s.sendData("one"));
        QCOMPARE(complete.count(), 0); // never from inside the call
        QTRY_COMPARE(complete.count(), 1);
        // Sends made back to back are not merged into one signal: 1 + 3 = 4.
        QVERIFY(s.sendData("two"));
        QVERIFY(s.sendData("three"));
        QVERIFY(s.sendData(""));
        QTRY_COMPARE(complete.count(), 4);
        QTRY_COMPARE(peer.received, QByteArray("onetwothree"));
        // Checked again after the bytes arrived, to catch a surplus signal that came late.
        QCOMPARE(complete.count(), 4);

        // A send of the connection just closed is not reported to the next one.
        QVERIFY(s.sendData("lost"));
        // Connects again without close(), while "lost" may still be pending.
        s.connectToPeer();
        QTRY_COMPARE(s.state(), int(SocketControl::Connected));
        QVERIFY(s.sendData("five"));
        // Only the ending is compared, because "lost" may or may not have reached the peer.
        QTRY_VERIFY(peer.received.endsWith("five"));
        // Waits for at least 5, then demands exactly 5: the 4 from before plus "five". A report
        // for "lost" would make 6.
        QTRY_VERIFY(complete.count() >= 5);
        QCOMPARE(complete.count(), 5);
    }
};

// Gives the sockets an event loop without needing a display.
QTEST_GUILESS_MAIN(tst_SocketControl)
#include "tst_socketcontrol.moc"
