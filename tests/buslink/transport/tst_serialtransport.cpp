// The serial transport against a real pseudo-terminal, the test playing the instrument.

#include "TestClock.h"
#include "PtyPeer.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <buslink/clsZelbusControl.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace buslink;
using testsupport::PortMap;
using testsupport::PtyPeer;

class tst_SerialTransport : public QObject
{
    Q_OBJECT
    // The object's fixed pauses (after an open, around a close) cost no time here.
    testsupport::TestClock m_clock;
private slots:
    void settingsTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reads");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("stop");
        QTest::newRow("19200 E 7 1") << "19200,E,7,1"
                                     << "19200,E,7,1" << 8 << 0 << 3 << 0;
        QTest::newRow("lower-case parity") << "19200,e,7,1"
                                           << "19200,E,7,1" << 8 << 0 << 3 << 0;
        QTest::newRow("115200 n 8 1") << "115200,n,8,1"
                                      << "115200,N,8,1" << 13 << 2 << 4 << 0;
        QTest::newRow("two stop bits") << "110,O,5,2"
                                       << "110,O,5,2" << 0 << 3 << 1 << 2;
        QTest::newRow("one and a half") << "300,M,6,1.5"
                                        << "300,M,6,1.5" << 1 << 1 << 2 << 1;
        // Refused texts leave everything as it was.
        QTest::newRow("bad parity") << "9600,X,8,1"
                                    << "9600,N,8,1" << 6 << 2 << 4 << 0;
        QTest::newRow("three fields") << "9600,N,8"
                                      << "9600,N,8,1" << 6 << 2 << 4 << 0;
        QTest::newRow("empty field") << "9600,,8,1"
                                     << "9600,N,8,1" << 6 << 2 << 4 << 0;
        QTest::newRow("not a number") << "fast,N,8,1"
                                      << "9600,N,8,1" << 6 << 2 << 4 << 0;
        QTest::newRow("empty") << ""
                               << "9600,N,8,1" << 6 << 2 << 4 << 0;
    }

    void settingsTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, reads);
        clsZelbusControl bus;
        bus.setSettings(text);
        QCOMPARE(bus.Settings(), reads);
        QTEST(int(bus.BaudRate()), "baud");
        QTEST(int(bus.Parity()), "parity");
        QTEST(int(bus.DataBits()), "bits");
        QTEST(int(bus.StopBits()), "stop");
        QCOMPARE(bus.LastError(), er_NONE);
    }

    // A well-formed text that the open device cannot take is refused; the line stays as it was.
    void settingsTheOpenDeviceRefuses()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        clsZelbusControl bus;
        bus.setSettings(QStringLiteral("19200,N,8,1"));
        bus.setPortOpen(true);
        QVERIFY(bus.PortOpen());
        bus.setSettings(QStringLiteral("9600,E,7,1")); // pseudo-terminals carry 8 bits, no parity
        QCOMPARE(bus.Settings(), QStringLiteral("19200,N,8,1"));
        QCOMPARE(bus.BaudRate(), bd_19200);
        QCOMPARE(bus.Parity(), pa_None);
        QCOMPARE(bus.DataBits(), db_8);
        QCOMPARE(peer.lineSettings().baud, 19200);
        bus.setSettings(QStringLiteral("115200,N,8,1"));
        QCOMPARE(peer.lineSettings().baud, 115200);
        QCOMPARE(bus.BaudRate(), bd_115200);
    }

    // A closed port keeps any well-formed text; at open the device runs the nearest line it takes.
    void openWithSettingsTheDeviceRefuses()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        clsZelbusControl bus;
        bus.setSettings(QStringLiteral("19200,E,7,1"));
        QCOMPARE(bus.Parity(), pa_Even);
        bus.setPortOpen(true);
        QCOMPARE(bus.LastError(), er_NONE);
        QVERIFY(bus.PortOpen());
        QCOMPARE(bus.Settings(), QStringLiteral("19200,N,8,1"));
        QCOMPARE(peer.lineSettings().baud, 19200);
        // The four line settings say what runs, as Settings does.
        QCOMPARE(bus.BaudRate(), bd_19200);
        QCOMPARE(bus.Parity(), pa_None);
        QCOMPARE(bus.DataBits(), db_8);
        QCOMPARE(bus.StopBits(), sb_1);
    }

    // Handshaking reads back the flow control that the open line really runs.
    void handshakingReadsWhatRuns()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        clsZelbusControl bus;
        bus.setHandshaking(hs_RTSXOnXOff);
        bus.setPortOpen(true);
        QCOMPARE(bus.Handshaking(), hs_RTSXOnXOff);
        // The line drops RTS/CTS, as a driver does that cannot do it: the property follows.
        termios t{};
        QCOMPARE(::tcgetattr(peer.masterFd(), &t), 0);
        t.c_cflag &= ~CRTSCTS;
        QCOMPARE(::tcsetattr(peer.masterFd(), TCSANOW, &t), 0);
        QCOMPARE(bus.Handshaking(), hs_XOnXoff);
        bus.setHandshaking(hs_None);
        QCOMPARE(bus.Handshaking(), hs_None);
    }

    void indexPuts()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        clsZelbusControl bus;
        bus.setPortOpen(true);
        bus.setBaudRate(bd_115200);
        QCOMPARE(bus.Settings(), QStringLiteral("115200,N,8,1"));
        QCOMPARE(peer.lineSettings().baud, 115200);

        // An index with no text in its column makes a text the port refuses: nothing changes.
        bus.setParity(paTypes(7));
        QCOMPARE(bus.Parity(), pa_None);
        QCOMPARE(bus.Settings(), QStringLiteral("115200,N,8,1"));
        bus.setStopBits(sbTypes(13));
        QCOMPARE(bus.StopBits(), sb_1);
        QCOMPARE(bus.LastError(), er_NONE);
    }

    void indexOutsideTheTableFails_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("index");
        for (int which = 0; which < 4; ++which) {
            QTest::addRow("%d: 14", which) << which << 14;
            QTest::addRow("%d: -1", which) << which << -1;
        }
    }

    void indexOutsideTheTableFails()
    {
        QFETCH(int, which);
        QFETCH(int, index);
        clsZelbusControl bus;
        const auto put = [&] {
            switch (which) {
            case 0:
                bus.setBaudRate(bdTypes(index));
                break;
            case 1:
                bus.setParity(paTypes(index));
                break;
            case 2:
                bus.setDataBits(dbTypes(index));
                break;
            default:
                bus.setStopBits(sbTypes(index));
                break;
            }
        };
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, put());
        QCOMPARE(bus.Settings(), QStringLiteral("9600,N,8,1"));
        QCOMPARE(bus.BaudRate(), bd_9600);
        QCOMPARE(bus.Parity(), pa_None);
        QCOMPARE(bus.DataBits(), db_8);
        QCOMPARE(bus.StopBits(), sb_1);
    }

    void missingPort()
    {
        PortMap map;
        map.add(5, QStringLiteral("/dev/does-not-exist"));
        clsZelbusControl bus;
        QVERIFY(!bus.IsPortAvailable(7));
        QVERIFY(!bus.IsPortAvailable(5));
        QVERIFY(!bus.IsPortAvailable(0));
        QVERIFY(!bus.IsPortAvailable(-3));
        bus.setCommPort(comTypes(7));
        QCOMPARE(bus.CommPort(), comTypes(7));
        bus.setPortOpen(true);
        QCOMPARE(bus.LastError(), er_PORT_UNAVAILABLE);
        QVERIFY(!bus.PortOpen());
    }

    void commPortWhileClosedOnlyChangesTheNumber()
    {
        PortMap map;
        PtyPeer one(map, 1);
        PtyPeer two(map, 2);
        clsZelbusControl bus;
        QVERIFY(bus.IsPortAvailable(1));
        bus.setCommPort(Com_2);
        QCOMPARE(bus.CommPort(), Com_2);
        QVERIFY(!bus.PortOpen());
        QCOMPARE(bus.LastError(), er_NONE);
        bus.setPortOpen(true);
        bus.setSerialStreamOutput("hello");
        QCOMPARE(two.waitForBytes(5), QByteArray("hello"));
        QVERIFY(one.readAll().isEmpty());
    }

    // While open: the port closes (after the line went quiet), switches and opens again.
    void commPortWhileOpenSwitches()
    {
        PortMap map;
        PtyPeer one(map, 1);
        PtyPeer two(map, 2);
        clsZelbusControl bus;
        bus.setPortOpen(true);
        QVERIFY(bus.PortOpen());
        bus.setSerialStreamOutput("on one");
        QCOMPARE(one.waitForBytes(6), QByteArray("on one"));
        bus.setCommPort(Com_2);
        QCOMPARE(bus.LastError(), er_NONE);
        QVERIFY(bus.PortOpen());
        bus.setSerialStreamOutput("on two");
        QCOMPARE(two.waitForBytes(6), QByteArray("on two"));
        QVERIFY(one.readAll().isEmpty());
    }

    void commPortToAMissingNumberWhileOpen()
    {
        PortMap map;
        PtyPeer one(map, 1);
        clsZelbusControl bus;
        bus.setPortOpen(true);
        bus.setCommPort(comTypes(9));
        QCOMPARE(bus.LastError(), er_PORT_UNAVAILABLE);
        QCOMPARE(bus.CommPort(), comTypes(9));
        QVERIFY(!bus.PortOpen());
    }

    // A line that never goes quiet does not hold the close for ever. The talker runs on a thread
    // of its own, so the line stays busy while the close sleeps between its looks; it gives up by
    // itself only long after the close should have, and a close that outlasts it has waited for
    // the quiet that never came.
    void closeWhileTheLineNeverGoesQuiet()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        clsZelbusControl bus;
        const testsupport::RealPauses closeSleepsBetweenItsLooks(m_clock);
        bus.setSettings(QStringLiteral("115200,N,8,1"));
        bus.setPortOpen(true);
        QVERIFY(bus.PortOpen());

        std::atomic<bool> closed{false};
        std::atomic<bool> gaveUp{false};
        std::thread talker([fd = peer.masterFd(), &closed, &gaveUp] {
            // A character every 200 us or so: no quiet interval (1 ms at this speed) for 20 s.
            for (int i = 0; i < 100000 && !closed; ++i) {
                if (::write(fd, "x", 1) < 0 && errno != EAGAIN) return;
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 1); // the client's queue is full while the close sleeps
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            gaveUp = !closed;
        });
        bus.setPortOpen(false);
        closed = true;
        talker.join();
        QVERIFY2(!gaveUp, "the close waited until the line went quiet");
        QVERIFY(!bus.PortOpen());
        QCOMPARE(bus.LastError(), er_NONE);
    }

    // Winsock selects the socket and leaves the serial port as it is; the number brings it back.
    void winsockAndBack()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        clsZelbusControl bus;
        bus.setPortOpen(true);
        bus.setCommPort(Winsock);
        QCOMPARE(bus.PortType(), socket);
        QCOMPARE(bus.CommPort(), Winsock);
        QVERIFY(!bus.PortOpen()); // the socket is not connected
        bus.setCommPort(com_1);
        QCOMPARE(bus.PortType(), UART);
        QVERIFY(bus.PortOpen());
        bus.setSerialStreamOutput("still here");
        QCOMPARE(peer.waitForBytes(10), QByteArray("still here"));
    }

    // The serial line's properties while the socket is in force are the serial port's own: what
    // the open device took, and puts that reach the device still open underneath.
    void serialLineWhileTheSocketIsInForce()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        clsZelbusControl bus;
        bus.setSettings(QStringLiteral("19200,E,7,1"));
        bus.setPortOpen(true);
        QVERIFY(bus.PortOpen());
        bus.setCommPort(Winsock);
        QCOMPARE(bus.Settings(), QStringLiteral("19200,N,8,1"));
        QCOMPARE(bus.Parity(), pa_None);
        bus.setSettings(QStringLiteral("9600,N,8,2"));
        QCOMPARE(bus.Settings(), QStringLiteral("9600,N,8,2"));
        QCOMPARE(bus.StopBits(), sb_2);
        QCOMPARE(peer.lineSettings().baud, 9600);
        QVERIFY(peer.lineSettings().twoStopBits);
        bus.setHandshaking(hs_XOnXoff);
        QCOMPARE(bus.Handshaking(), hs_XOnXoff);
        QCOMPARE(bus.CommPort(), Winsock);
        bus.setCommPort(com_1);
        QVERIFY(bus.PortOpen());
        QCOMPARE(bus.Settings(), QStringLiteral("9600,N,8,2"));
        QCOMPARE(bus.Handshaking(), hs_XOnXoff);
    }

    void portTypeSetDirectlyKeepsCommPort()
    {
        clsZelbusControl bus;
        bus.setCommPort(com_3);
        bus.setPortType(socket);
        QCOMPARE(bus.CommPort(), com_3);
        QCOMPARE(bus.PortType(), socket);
    }

    void streamInputWithNothingReceived()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        clsZelbusControl bus;
        bus.setPortOpen(true);
        bus.setLastError(er_TIMEOUT);
        const QVariant got = bus.SerialStreamInput();
        QVERIFY(got.isValid());
        QCOMPARE(got.toByteArray(), QByteArray());
        QCOMPARE(bus.LastError(), er_TIMEOUT);
    }

    void receivedCharactersReachTheRing()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        clsZelbusControl bus;
        bus.setProtocol(pc_MasterSlave);
        bus.setEchoRemoval(ec_none);
        bus.setPortOpen(true);
        peer.write("OK\r");
        QCOMPARE(bus.Receive(), QByteArray("OK"));
        QCOMPARE(bus.LastError(), er_NONE);
    }

    void clearBuffersDiscardsWhatArrived()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        clsZelbusControl bus;
        bus.setProtocol(pc_MasterSlave);
        bus.setEchoRemoval(ec_none);
        bus.setPortOpen(true);
        // One write arrives as one piece: once the first line is read, the second is in the ring.
        peer.write("first\rold\r");
        QCOMPARE(bus.Receive(), QByteArray("first"));
        bus.ClearBuffers();
        peer.write("new\r");
        QCOMPARE(bus.Receive(), QByteArray("new"));
    }

    // The other end goes away while open: the port closes itself at once, the object finds it
    // closed where a send or read looks, and what the last transaction left stays readable.
    void deviceVanishesWhileOpen()
    {
        PortMap map;
        auto peer = std::make_unique<PtyPeer>(map, 1);
        clsZelbusControl bus;
        bus.setPortOpen(true);
        QVERIFY(bus.PortOpen());
        bus.setLastError(er_TIMEOUT); // the outcome of the transaction before the hang-up
        peer->hangUp();
        QTRY_VERIFY(!bus.PortOpen());
        QCOMPARE(bus.LastError(), er_TIMEOUT);
        QVERIFY(!bus.IsPortAvailable(1));
        bus.Send("01M101", zb_ENQUIRY);
        QCOMPARE(bus.LastError(), er_PORT_NOT_OPEN);

        peer = std::make_unique<PtyPeer>(map, 1);
        bus.setPortOpen(true);
        QCOMPARE(bus.LastError(), er_NONE);
        QVERIFY(bus.PortOpen());
        bus.setSerialStreamOutput("back");
        QCOMPARE(peer->waitForBytes(4), QByteArray("back"));
        QCOMPARE(peer->opens(), 1);
    }

    // Removing the map entry does not touch an open port; only the probe changes.
    void entryRemovedWhileOpen()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        clsZelbusControl bus;
        bus.setPortOpen(true);
        map.remove(1);
        QVERIFY(!bus.IsPortAvailable(1));
        QVERIFY(bus.PortOpen());
        bus.setSerialStreamOutput("abc");
        QCOMPARE(peer.waitForBytes(3), QByteArray("abc"));
        bus.setPortOpen(false);
        bus.setPortOpen(true);
        QCOMPARE(bus.LastError(), er_PORT_UNAVAILABLE);
    }

    void protocolRaisesModemLinesWithoutFailing()
    {
        PortMap map;
        PtyPeer peer(map, 1);
        clsZelbusControl bus;
        bus.setPortOpen(true);
        bus.setProtocol(pc_MasterSlave); // a pseudo-terminal refuses DTR and RTS: ignored
        QCOMPARE(bus.LastError(), er_NONE);
        QVERIFY(bus.PortOpen());
    }
};

QTEST_GUILESS_MAIN(tst_SerialTransport)
#include "tst_serialtransport.moc"
