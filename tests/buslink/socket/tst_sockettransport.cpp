// The bus object through a socket, the test playing the instrument on 127.0.0.1: the exchanges
// of a serial line over TCP and UDP, connects that fail or never complete, the connect and write
// waits, and a peer that goes away.

#include "TestClock.h"
#include "PtyPeer.h"
#include "SocketPeer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <buslink/clsZelbusControl.h>

using namespace buslink;

namespace {

QByteArray block(const QByteArray &text, char end)
{
    char x = 0;
    for (const char c : text + end)
        x ^= c;
    return '\x04' + text + end + x;
}
QByteArray commandBlock(const QByteArray &text)
{
    return block(text, '\x03');
}
QByteArray enquiryBlock(const QByteArray &text)
{
    return block(text, '\x05');
}
const QByteArray Ack(1, '\x06');
const QByteArray LcdReply = replyFrame("b\"2x16\"c\"Ready\"dLn 2e5");

// The instrument: acknowledges commands and answers the two enquiries of the panel.
QByteArray instrument(const QByteArray &b)
{
    if (b == enquiryBlock("01M101")) return replyFrame("a1");
    if (b == enquiryBlock("01M100")) return LcdReply;
    if (b.startsWith('\x04') && b.at(b.size() - 2) == '\x03') return Ack;
    return {};
}

// More than the kernel can hold for a connection whose peer does not read: the rest stays
// queued in the sending socket.
qsizetype moreThanTheKernelHolds()
{
    qsizetype total = 0;
    for (const char *name : {"/proc/sys/net/ipv4/tcp_rmem", "/proc/sys/net/ipv4/tcp_wmem"}) {
        QFile f(QString::fromLatin1(name));
        if (!f.open(QIODevice::ReadOnly)) return qsizetype(64) << 20;
        total += f.readAll().simplified().split(' ').value(2).toLongLong();
    }
    return total + (qsizetype(1) << 20);
}

struct SocketLink
{
    testsupport::PortMap map; // keeps the object's serial side off the user's device map
    InstrumentPeer peer;
    clsZelbusControl bus;

    explicit SocketLink(InstrumentPeer::Transport transport,
                        const QString &host = QStringLiteral("127.0.0.1"))
        : peer(transport)
    {
        bus.setCommPort(Winsock);
        bus.setSktProtocol(transport == InstrumentPeer::Udp ? UDP : TCP);
        bus.setRemoteHost(host);
        bus.setRemotePort(peer.remotePort());
        peer.answer(instrument);
    }
    bool open()
    {
        bus.setPortOpen(true);
        return peer.isValid() && bus.PortOpen() && bus.LastError() == er_NONE;
    }
};

struct Event
{
    int count = 0;
    QByteArray data;
    erTypes error = er_NONE;
};

} // namespace

class tst_SocketTransport : public QObject
{
    Q_OBJECT
    // The object's fixed pauses (after an open, around a close) cost no time here.
    testsupport::TestClock m_clock;
private Q_SLOTS:
    void exchange_data();
    void exchange();
    void replyInPieces();
    void refusedConnect();
    void connectThatNeverCompletes_data();
    void connectThatNeverCompletes();
    void stateSeenDuringTheConnect_data();
    void stateSeenDuringTheConnect();
    void writesWaitForTheirOwnCompletion_data();
    void writesWaitForTheirOwnCompletion();
    void writeBehindAnUnfinishedOne();
    void writeToADroppedPeer();
    void peerDropsDuringARead_data();
    void peerDropsDuringARead();
    void droppedReadWithoutTimeLimitEnds();
    void peerThatStaysAway();
    void reconnectKeepsPortTypeSocket();
    void udpPeerThatIsNotThereYet();
    void closeEndsTheConnection();
    void destroyedInsideTheWaits_data();
    void destroyedInsideTheWaits();
};

void tst_SocketTransport::exchange_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<QString>("host");
    QTest::newRow("TCP") << int(InstrumentPeer::Tcp) << "127.0.0.1";
    QTest::newRow("UDP") << int(InstrumentPeer::Udp) << "127.0.0.1";
    QTest::newRow("TCP by name") << int(InstrumentPeer::Tcp) << "localhost";
    QTest::newRow("UDP by name") << int(InstrumentPeer::Udp) << "localhost";
}

// What the panel does on a serial line, through the socket.
void tst_SocketTransport::exchange()
{
    QFETCH(int, transport);
    QFETCH(QString, host);
    if (transport == InstrumentPeer::Udp && host == QLatin1String("localhost") &&
        QHostInfo::fromName(host).addresses().value(0) != QHostAddress(QHostAddress::LocalHost))
        QSKIP("localhost does not resolve to 127.0.0.1 first here; a UDP peer takes the first");
    SocketLink f{InstrumentPeer::Transport(transport), host};
    QVERIFY(f.open());
    QVERIFY(f.bus.SerialStreamOpen());
    QCOMPARE(f.bus.CommPort(), Winsock);

    const QVariant nothing = f.bus.SerialStreamInput();
    QVERIFY(nothing.isValid());
    QCOMPARE(nothing.toByteArray(), QByteArray());
    QCOMPARE(f.bus.LastError(), er_NONE);

    f.bus.Send("01M103", zb_COMMAND); // waits for the acknowledgement
    QCOMPARE(f.bus.LastError(), er_NONE);

    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.LastError(), er_NONE);
    QCOMPARE(f.bus.Receive(), QByteArray("a1"));
    QCOMPARE(f.bus.LastError(), er_NONE);
    QCOMPARE(f.bus.ZelBusLastReceived(), replyFrame("a1"));
    QCOMPARE(f.bus.GetZelbusItem("a"), QByteArray("1"));

    Event received;
    connect(&f.bus, &clsZelbusControl::OnReceive, this, [&](QByteArray data, erTypes &error) {
        ++received.count;
        received.data = data;
        received.error = error;
    });
    f.bus.Send("01M100", zb_ENQUIRY);
    f.bus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(1000));
    QVERIFY(f.bus.ReceiveInProgress());
    QTRY_VERIFY(!f.bus.ReceiveInProgress());
    QCOMPARE(received.count, 1);
    QCOMPARE(received.error, er_NONE);
    QCOMPARE(received.data, LcdReply.chopped(2));
    QCOMPARE(f.bus.GetZelbusItem("b"), QByteArray("\"2x16\""));
    QCOMPARE(f.bus.GetZelbusItem("e"), QByteArray("5"));

    Event acked;
    connect(&f.bus, &clsZelbusControl::OnZelbusCmdAckNak, this,
            [&](QByteArray data, erTypes &error) {
                ++acked.count;
                acked.data = data;
                acked.error = error;
            });
    f.bus.Send("01M104", zb_COMMAND, std::nullopt, true);
    QVERIFY(f.bus.ReceiveInProgress());
    QTRY_VERIFY(!f.bus.ReceiveInProgress());
    QCOMPARE(acked.count, 1);
    QCOMPARE(acked.error, er_NONE);
    QCOMPARE(acked.data, Ack);

    const QList<QByteArray> sent{commandBlock("01M103"), enquiryBlock("01M101"),
                                 enquiryBlock("01M100"), commandBlock("01M104")};
    QCOMPARE(f.peer.blocks, sent);
}

// The wait sleeps between the pieces of a reply and wakes for each.
void tst_SocketTransport::replyInPieces()
{
    SocketLink f(InstrumentPeer::Tcp);
    QVERIFY(f.open());
    const QByteArray reply = replyFrame("a1");
    f.peer.answer([&](const QByteArray &) {
        QTimer::singleShot(20, &f.peer, [&] { f.peer.send(reply.left(2)); });
        QTimer::singleShot(40, &f.peer, [&] { f.peer.send(reply.mid(2, 1)); });
        QTimer::singleShot(60, &f.peer, [&] { f.peer.send(reply.mid(3)); });
        return QByteArray();
    });
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.Receive(std::nullopt, std::nullopt, QVariant(5000)), QByteArray("a1"));
    QCOMPARE(f.bus.LastError(), er_NONE);
}

void tst_SocketTransport::refusedConnect()
{
    testsupport::PortMap map;
    clsZelbusControl bus;
    bus.setCommPort(Winsock);
    bus.setRemoteHost(QStringLiteral("127.0.0.1"));
    bus.setRemotePort(asRemotePort(closedTcpPort()));
    bus.setPortOpen(true);
    QCOMPARE(bus.LastError(), er_PORT_UNAVAILABLE);
    QCOMPARE(bus.LastErrorDescription(), QStringLiteral("Comm Port Unavailable"));
    QVERIFY(!bus.PortOpen());
    QVERIFY(!bus.SerialStreamOpen());
    bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(bus.LastError(), er_PORT_NOT_OPEN);
    QCOMPARE(bus.Receive(), QByteArray());
    QCOMPARE(bus.LastError(), er_PORT_NOT_OPEN);
}

void tst_SocketTransport::connectThatNeverCompletes_data()
{
    QTest::addColumn<int>("connectTimeout");
    QTest::newRow("1000 ms") << 1000;
    QTest::newRow("0 ms") << 0;
}

// The wait ends at ConnectTimeout, long before the socket itself would give up (30 s).
void tst_SocketTransport::connectThatNeverCompletes()
{
    QFETCH(int, connectTimeout);
    testsupport::PortMap map;
    StalledListener stalled;
    QVERIFY(stalled.isValid());
    clsZelbusControl bus;
    bus.setCommPort(Winsock);
    bus.setRemoteHost(QStringLiteral("127.0.0.1"));
    bus.setRemotePort(stalled.remotePort());
    bus.setConnectTimeout(int16_t(connectTimeout));
    QElapsedTimer t;
    t.start();
    bus.setPortOpen(true);
    const qint64 took = t.elapsed();
    QCOMPARE(bus.LastError(), er_PORT_UNAVAILABLE);
    QVERIFY(!bus.PortOpen());
    QVERIFY2(took >= connectTimeout - 1, qPrintable(QString::number(took)));
    QVERIFY2(took < 15000, qPrintable(QString::number(took)));
}

void tst_SocketTransport::stateSeenDuringTheConnect_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<QString>("peer"); // "answering", "stalled", "reconnect"
    QTest::addColumn<int>("outcome");
    QTest::newRow("TCP, answering") << int(InstrumentPeer::Tcp) << "answering" << int(er_NONE);
    QTest::newRow("UDP, answering") << int(InstrumentPeer::Udp) << "answering" << int(er_NONE);
    QTest::newRow("TCP, never answering")
        << int(InstrumentPeer::Tcp) << "stalled" << int(er_PORT_UNAVAILABLE);
    // Connecting again drops the connection the object had: it is not open meanwhile.
    QTest::newRow("TCP, again while connected")
        << int(InstrumentPeer::Tcp) << "reconnect" << int(er_NONE);
}

// A handler that runs inside the connect wait finds the port not open yet.
void tst_SocketTransport::stateSeenDuringTheConnect()
{
    QFETCH(int, transport);
    QFETCH(QString, peer);
    SocketLink f{InstrumentPeer::Transport(transport)};
    StalledListener stalled;
    if (peer == QLatin1String("stalled")) {
        QVERIFY(stalled.isValid());
        f.bus.setRemotePort(stalled.remotePort());
        f.bus.setConnectTimeout(200);
    } else if (peer == QLatin1String("reconnect")) {
        QVERIFY(f.open());
    }
    int runs = 0;
    erTypes inside = er_NONE;
    QString description;
    bool openInside = true;
    bool streamOpenInside = true;
    QTimer::singleShot(0, this, [&] {
        ++runs;
        inside = f.bus.LastError();
        description = f.bus.LastErrorDescription();
        openInside = f.bus.PortOpen();
        streamOpenInside = f.bus.SerialStreamOpen();
    });
    f.bus.setPortOpen(true);
    QCOMPARE(runs, 1);
    QCOMPARE(inside, er_PORT_NOT_OPEN);
    QCOMPARE(description, QStringLiteral("Port not Open"));
    QVERIFY(!openInside);
    QVERIFY(!streamOpenInside);
    QTEST(int(f.bus.LastError()), "outcome");
    QCOMPARE(f.bus.PortOpen(), f.bus.LastError() == er_NONE);
}

void tst_SocketTransport::writesWaitForTheirOwnCompletion_data()
{
    QTest::addColumn<int>("transport");
    QTest::newRow("TCP") << int(InstrumentPeer::Tcp);
    QTest::newRow("UDP") << int(InstrumentPeer::Udp);
}

// A write returns once its bytes have left the object: the peer then gets them without the
// object running another event. Each write waits for its own send-complete.
void tst_SocketTransport::writesWaitForTheirOwnCompletion()
{
    QFETCH(int, transport);
    SocketLink f{InstrumentPeer::Transport(transport)};
    f.peer.answer(nullptr);
    QVERIFY(f.open());
    f.bus.setSerialStreamOutput("first");
    QCOMPARE(f.bus.LastError(), er_NONE);
    QVERIFY(f.peer.waitForBytes(5));
    f.bus.setSerialStreamOutput("second");
    QCOMPARE(f.bus.LastError(), er_NONE);
    QVERIFY(f.peer.waitForBytes(11));
    QCOMPARE(f.peer.received, QByteArray("firstsecond"));
}

// The send-complete of a finished write does not count for the next one; a write that timed out
// (Timeout 0) leaves its bytes queued, and the next write still waits until its own bytes,
// behind those, have gone.
void tst_SocketTransport::writeBehindAnUnfinishedOne()
{
    SocketLink f(InstrumentPeer::Tcp);
    f.peer.answer(nullptr);
    QVERIFY(f.open());
    QTRY_VERIFY(f.peer.connection());
    f.bus.setSerialStreamOutput("head");
    QCOMPARE(f.bus.LastError(), er_NONE);
    QVERIFY(f.peer.waitForBytes(4));
    f.peer.setReading(false);
    const QByteArray bulk(moreThanTheKernelHolds(), 'x');
    f.bus.setTimeout(0);
    f.bus.setSerialStreamOutput(bulk);
    QCOMPARE(f.bus.LastError(), er_TIMEOUT);

    f.peer.setReading(true);
    f.bus.setTimeout(30000);
    f.bus.setLastError(er_NONE);
    f.bus.setSerialStreamOutput("tail");
    QCOMPARE(f.bus.LastError(), er_NONE);
    QVERIFY(f.peer.waitForBytes(4 + bulk.size() + 4));
    QVERIFY(f.peer.received.startsWith("headx"));
    QVERIFY(f.peer.received.endsWith("xtail"));
}

// A peer that closes the connection (or accepts and closes at once, as a converter busy with
// another client does): the next write sees it at once, and the call after it connects again.
void tst_SocketTransport::writeToADroppedPeer()
{
    SocketLink f(InstrumentPeer::Tcp);
    QVERIFY(f.open());
    QTRY_VERIFY(f.peer.connection());
    f.peer.drop(false);
    f.bus.setTimeout(3000); // a write that waited for the close would end with er_TIMEOUT
    // Writes made before the object has heard of the close still reach the kernel. The one after
    // is a port fault, which the LastError that follows mends by connecting again.
    erTypes error = er_NONE;
    QVERIFY(QTest::qWaitFor([&] {
        f.bus.Send("01M101", zb_ENQUIRY);
        error = f.bus.LastError();
        return error != er_NONE || f.peer.connections() > 1;
    }));
    QCOMPARE(error, er_NONE);
    QCOMPARE(f.peer.connections(), 2);
    QVERIFY(f.bus.PortOpen());
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.Receive(), QByteArray("a1"));
    QCOMPARE(f.bus.LastError(), er_NONE);
}

void tst_SocketTransport::peerDropsDuringARead_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("closed") << false;
    QTest::newRow("reset") << true;
}

// Half a reply, then the peer goes: the read fails, the object reconnects at its next LastError
// and the link works again.
void tst_SocketTransport::peerDropsDuringARead()
{
    QFETCH(bool, reset);
    SocketLink f(InstrumentPeer::Tcp);
    QVERIFY(f.open());
    f.peer.answer([&](const QByteArray &) {
        f.peer.send("a");
        QTimer::singleShot(0, &f.peer, [&] { f.peer.drop(reset); });
        return QByteArray();
    });
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.Receive(std::nullopt, std::nullopt, QVariant(300)), QByteArray());
    QCOMPARE(f.bus.ZelBusLastReceived(), QByteArray());

    f.peer.answer(instrument);
    QCOMPARE(f.bus.LastError(), er_NONE);
    QCOMPARE(f.peer.connections(), 2);
    QVERIFY(f.bus.PortOpen());
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.Receive(), QByteArray("a1"));
    QCOMPARE(f.bus.LastError(), er_NONE);
}

// Even a read without a time limit ends when the connection goes; the event says why.
void tst_SocketTransport::droppedReadWithoutTimeLimitEnds()
{
    SocketLink f(InstrumentPeer::Tcp);
    QVERIFY(f.open());
    f.peer.answer([&](const QByteArray &) {
        f.peer.send("a");
        QTimer::singleShot(0, &f.peer, [&] { f.peer.drop(false); });
        return QByteArray();
    });
    Event received;
    connect(&f.bus, &clsZelbusControl::OnReceive, this, [&](QByteArray data, erTypes &error) {
        ++received.count;
        received.data = data;
        received.error = error;
    });
    f.bus.Send("01M101", zb_ENQUIRY);
    f.bus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(0));
    // Should the read never end, this stops it, and the event tells.
    QTimer guard;
    connect(&guard, &QTimer::timeout, &f.bus, &clsZelbusControl::AbortRead);
    guard.start(1000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.bus.ReceiveInProgress(), 10000);
    QCOMPARE(received.count, 1);
    QCOMPARE(received.error, er_PORT_FAULT);
    QCOMPARE(received.data, QByteArray());
}

// The peer goes and does not come back: reconnecting fails and the port reads closed.
void tst_SocketTransport::peerThatStaysAway()
{
    SocketLink f(InstrumentPeer::Tcp);
    QVERIFY(f.open());
    QTRY_VERIFY(f.peer.connection());
    f.peer.stopListening();
    f.peer.drop(false);
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.Receive(std::nullopt, std::nullopt, QVariant(200)), QByteArray());
    QCOMPARE(f.bus.LastError(), er_PORT_UNAVAILABLE);
    QVERIFY(!f.bus.PortOpen());
    QVERIFY(!f.bus.SerialStreamOpen());
}

// The socket chosen through PortType rather than CommPort comes back the same way.
void tst_SocketTransport::reconnectKeepsPortTypeSocket()
{
    SocketLink f(InstrumentPeer::Tcp);
    f.bus.setCommPort(com_1);
    f.bus.setPortType(buslink::socket);
    QVERIFY(f.open());
    QCOMPARE(f.bus.CommPort(), com_1);
    QTRY_VERIFY(f.peer.connection());
    f.peer.drop(false);
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.Receive(std::nullopt, std::nullopt, QVariant(300)), QByteArray());
    const erTypes reconnected = f.bus.LastError(); // re-initialises the port
    QCOMPARE(f.bus.PortType(), buslink::socket);
    QCOMPARE(reconnected, er_NONE);
    QCOMPARE(f.peer.connections(), 2);
}

// A UDP connect only names the peer; datagrams refused meanwhile leave the socket usable.
void tst_SocketTransport::udpPeerThatIsNotThereYet()
{
    testsupport::PortMap map;
    quint16 port = 0;
    {
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost));
        port = probe.localPort();
    }
    clsZelbusControl bus;
    bus.setCommPort(Winsock);
    bus.setSktProtocol(UDP);
    bus.setRemoteHost(QStringLiteral("127.0.0.1"));
    bus.setRemotePort(asRemotePort(port));
    bus.setPortOpen(true);
    QCOMPARE(bus.LastError(), er_NONE);
    QVERIFY(bus.PortOpen());
    for (int i = 0; i < 2; ++i) {
        bus.Send("01M101", zb_ENQUIRY);
        QCOMPARE(bus.Receive(std::nullopt, std::nullopt, QVariant(100)), QByteArray());
        QCOMPARE(bus.LastError(), er_TIMEOUT);
    }

    QUdpSocket late;
    QVERIFY(late.bind(QHostAddress::LocalHost, port));
    connect(&late, &QUdpSocket::readyRead, this, [&] {
        while (late.hasPendingDatagrams()) {
            QHostAddress from;
            quint16 fromPort = 0;
            QByteArray d(qMax<qint64>(0, late.pendingDatagramSize()), Qt::Uninitialized);
            late.readDatagram(d.data(), d.size(), &from, &fromPort);
            late.writeDatagram(instrument(d), from, fromPort);
        }
    });
    bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(bus.Receive(), QByteArray("a1"));
    QCOMPARE(bus.LastError(), er_NONE);
}

void tst_SocketTransport::closeEndsTheConnection()
{
    SocketLink f(InstrumentPeer::Tcp);
    QVERIFY(f.open());
    QTRY_VERIFY(f.peer.connection());
    QPointer<QTcpSocket> conn = f.peer.connection();
    f.bus.setLastError(er_TIMEOUT);
    f.bus.setPortOpen(false);
    QCOMPARE(f.bus.LastError(), er_NONE);
    QVERIFY(!f.bus.PortOpen());
    QVERIFY(!f.bus.SerialStreamOpen());
    QTRY_VERIFY(!conn || conn->state() == QAbstractSocket::UnconnectedState);
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.LastError(), er_PORT_NOT_OPEN);
    QCOMPARE(f.peer.received, QByteArray());
}

void tst_SocketTransport::destroyedInsideTheWaits_data()
{
    QTest::addColumn<QString>("wait");
    QTest::newRow("connect") << "connect";
    QTest::newRow("write") << "write";
}

// A handler may destroy the object while it waits; the wait then returns without touching it.
void tst_SocketTransport::destroyedInsideTheWaits()
{
    QFETCH(QString, wait);
    testsupport::PortMap map;
    StalledListener stalled;
    InstrumentPeer peer(InstrumentPeer::Tcp);
    QVERIFY(stalled.isValid());
    QPointer<clsZelbusControl> bus = new clsZelbusControl;
    bus->setCommPort(Winsock);
    bus->setRemoteHost(QStringLiteral("127.0.0.1"));
    bus->setConnectTimeout(10000);
    bus->setTimeout(10000);
    if (wait == QLatin1String("connect")) {
        bus->setRemotePort(stalled.remotePort());
        QTimer::singleShot(10, this, [&] { delete bus.data(); });
        bus->setPortOpen(true);
    } else {
        bus->setRemotePort(peer.remotePort());
        bus->setPortOpen(true);
        QVERIFY(bus->PortOpen());
        QTRY_VERIFY(peer.connection());
        peer.setReading(false);
        QTimer::singleShot(10, this, [&] { delete bus.data(); });
        bus->setSerialStreamOutput(QByteArray(moreThanTheKernelHolds(), 'x'));
    }
    QVERIFY(bus.isNull());
}

QTEST_GUILESS_MAIN(tst_SocketTransport)
#include "tst_sockettransport.moc"
