// What a pseudo-terminal cannot produce: line events, output that does not drain, a port that
// stops answering or fails in a way the stream members do not absorb.

#include "TestClock.h"
#include "FakeSerialComm.h"
#include "PtyPeer.h"
#include "ReplyFrame.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <buslink/clsZelbusControl.h>

using namespace buslink;
using testsupport::FakeSerialComm;

using testsupport::replyFrame;

class tst_SerialFaults : public QObject
{
    Q_OBJECT
    // The object's fixed pauses (after an open, around a close) cost no time here.
    testsupport::TestClock m_clock;

    // Every test gets a port map whose COM1 exists, so the probe passes and the fake opens.
    std::unique_ptr<testsupport::PortMap> map;
    std::unique_ptr<FakeSerialComm::Install> fakes;

private slots:
    void init()
    {
        map = std::make_unique<testsupport::PortMap>();
        map->add(1, QStringLiteral("/dev/null"));
        fakes = std::make_unique<FakeSerialComm::Install>();
    }

    void cleanup()
    {
        fakes.reset();
        map.reset();
    }

    void lineEvents_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("error");
        QTest::newRow("break") << 1001 << int(er_BREAK_SIGNAL);
        QTest::newRow("framing") << 1004 << int(er_FRAMING_ERROR);
        QTest::newRow("parity") << 1009 << int(er_PARITY_ERROR);
        QTest::newRow("overrun ignored") << 1006 << int(er_NONE);
        QTest::newRow("cts ignored") << 3 << int(er_NONE);
    }

    void lineEvents()
    {
        QFETCH(int, event);
        clsZelbusControl bus;
        bus.setPortOpen(true);
        FakeSerialComm *port = FakeSerialComm::current();
        QVERIFY(port);
        port->raiseEvent(event);
        QTEST(int(bus.LastError()), "error");
        QVERIFY(bus.PortOpen());
        QCOMPARE(bus.Settings(), QStringLiteral("9600,N,8,1"));
        QCOMPARE(FakeSerialComm::created(), 1);
    }

    void constructionConfiguresThePort()
    {
        clsZelbusControl bus;
        FakeSerialComm *port = FakeSerialComm::current();
        QVERIFY(port);
        QCOMPARE(port->objectName(), QStringLiteral("Zelbus"));
        QVERIFY(port->rtsEnable());
        QVERIFY(port->dtrEnable());
        QVERIFY(!*port->portOpen());
    }

    // A write while earlier output has not left is a port fault: the port is detached, and the
    // next LastError brings it back.
    void writeWhileOutputRemains()
    {
        clsZelbusControl bus;
        bus.setPortOpen(true);
        FakeSerialComm::current()->setUnsent(3);
        bus.setSerialStreamOutput("second");
        QCOMPARE(FakeSerialComm::created(), 1);
        QVERIFY(!bus.SerialStreamOpen());   // detached
        QCOMPARE(bus.LastError(), er_NONE); // re-initialised on a new port
        QCOMPARE(FakeSerialComm::created(), 2);
        QVERIFY(bus.PortOpen());
        bus.setSerialStreamOutput("again");
        QCOMPARE(FakeSerialComm::current()->written(), QByteArray("again"));
    }

    void writeFaultWhenThePortCannotComeBack()
    {
        clsZelbusControl bus;
        bus.setPortOpen(true);
        FakeSerialComm::current()->setUnsent(1);
        FakeSerialComm::setNewPortsFailToOpen(true);
        bus.setSerialStreamOutput("x");
        QCOMPARE(bus.LastError(), er_PORT_UNAVAILABLE);
        QVERIFY(!bus.PortOpen());
        QCOMPARE(bus.LastErrorDescription(), QStringLiteral("Comm Port Unavailable"));
        FakeSerialComm::current()->setOpenFails(false);
        QCOMPARE(bus.LastError(), er_NONE);
        QVERIFY(bus.PortOpen());
    }

    void writeFaultDiscardsUnreadInput()
    {
        clsZelbusControl bus;
        bus.setProtocol(pc_MasterSlave);
        bus.setEchoRemoval(ec_none);
        bus.setPortOpen(true);
        FakeSerialComm::current()->receive("stale\r");
        FakeSerialComm::current()->setUnsent(1);
        bus.setSerialStreamOutput("x");
        QCOMPARE(bus.LastError(), er_NONE);
        FakeSerialComm::current()->receive("fresh\r");
        QCOMPARE(bus.Receive(QVariant(), QVariant(QByteArray("\r")), 500), QByteArray("fresh"));
    }

    void callWhileAPortFaultIsPending_data()
    {
        QTest::addColumn<bool>("portComesBack");
        QTest::newRow("port comes back") << true;
        QTest::newRow("port stays away") << false;
    }

    // A send or read while a port fault is pending brings the port back and then does what it
    // was asked; when the port cannot come back it says so, and never reads as success.
    void callWhileAPortFaultIsPending()
    {
        QFETCH(bool, portComesBack);
        for (const bool sending : {true, false}) {
            FakeSerialComm::Install fresh;
            clsZelbusControl bus;
            bus.setPortOpen(true);
            FakeSerialComm::current()->setUnsent(1);
            bus.setSerialStreamOutput("x"); // a write fault: detached, the fault pending
            FakeSerialComm::setNewPortsFailToOpen(!portComesBack);
            QByteArray got;
            if (sending) {
                bus.Send("01M101", zb_ENQUIRY);
            } else {
                if (portComesBack) {
                    QTimer::singleShot(
                        0, this, [] { FakeSerialComm::current()->receive(replyFrame("a1")); });
                }
                got = bus.Receive(std::nullopt, std::nullopt, QVariant(2000));
            }
            const QByteArray written = FakeSerialComm::current()->written();
            const erTypes error = bus.LastError();
            QCOMPARE(FakeSerialComm::created(), 2);
            if (portComesBack) {
                QCOMPARE(error, er_NONE);
                QCOMPARE(written, sending ? QByteArray("\x04"
                                                       "01M101\x05y")
                                          : QByteArray());
                QCOMPARE(got, sending ? QByteArray() : QByteArray("a1"));
            } else {
                QCOMPARE(error, er_PORT_UNAVAILABLE);
                QCOMPARE(written, QByteArray());
                QCOMPARE(got, QByteArray());
            }
            FakeSerialComm::setNewPortsFailToOpen(false);
        }
    }

    // A detached port is gone when the detach returns, with or without an event loop.
    void detachedPortIsReleasedAtOnce()
    {
        QPointer<FakeSerialComm> first;
        {
            clsZelbusControl bus;
            bus.setPortOpen(true);
            first = FakeSerialComm::current();
            first->setUnsent(1);
            bus.setSerialStreamOutput("x");
            QVERIFY(!first);
            QCOMPARE(bus.LastError(), er_NONE); // a new port in its place
            first = FakeSerialComm::current();
            QVERIFY(first);
        }
        QVERIFY(!first); // destruction releases the port it holds as well
    }

    // A port that does not answer its open state is a fault until it answers again.
    void portStopsAnswering()
    {
        clsZelbusControl bus;
        bus.setPortOpen(true);
        FakeSerialComm *port = FakeSerialComm::current();
        port->setAnswering(false);
        QVERIFY(!bus.PortOpen());
        QCOMPARE(bus.LastError(), er_PORT_FAULT); // re-initialisation could not reach it either
        QVERIFY(!bus.SerialStreamInput().isValid());
        port->setAnswering(true);
        QCOMPARE(bus.LastError(), er_NONE);
        QVERIFY(bus.PortOpen());
    }

    // A failure that escapes the read itself starts port recovery: the client hears of it through
    // the event, and the port is open again afterwards.
    void recoveryAfterAnUnabsorbedReadFailure()
    {
        clsZelbusControl bus;
        bus.setPortOpen(true);
        FakeSerialComm *port = FakeSerialComm::current();
        QList<erTypes> errors;
        connect(&bus, &clsZelbusControl::OnReceive, this,
                [&](const QByteArray &, erTypes &error) { errors.append(error); });
        // The first reopen attempts fail; the device is back a little later.
        port->setOpenFails(true);
        QTimer::singleShot(150, this, [port] {
            port->setThrowOnInput(false);
            port->setOpenFails(false);
        });
        port->setThrowOnInput(true);
        port->receive("a");
        QCOMPARE(bus.LastError(), er_NONE);
        QVERIFY(bus.PortOpen());
        QVERIFY(!bus.ReceiveInProgress());
        QCOMPARE(errors, QList<erTypes>{er_PORT_UNAVAILABLE});
    }
};

QTEST_GUILESS_MAIN(tst_SerialFaults)
#include "tst_serialfaults.moc"
