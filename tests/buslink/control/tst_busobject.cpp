// The bus object's own members: its state after construction, the simple properties and the
// error model.

#include "TestClock.h"
#include "PtyPeer.h"

#include <QTest>
#include <QTimer>
#include <buslink/clsZelbusControl.h>

using namespace buslink;

// Most tests need no port at all; the one that opens a port sets up its own map and peer. Each
// test makes a fresh object, so no setting carries over from one to the next.
class tst_BusObject : public QObject
{
    Q_OBJECT
    // The object's fixed pauses (after an open, around a close) cost no time here.
    testsupport::TestClock m_clock;
private slots:
    // Pins the defaults a caller gets without setting anything. Other tests here build on them,
    // such as port 1 in the one about destruction.
    void newObjectState()
    {
        clsZelbusControl bus;
        QCOMPARE(bus.PortOpen(), false);
        QCOMPARE(bus.LastError(), er_NONE);
        QCOMPARE(bus.Timeout(), 1000);
        QCOMPARE(bus.ConnectTimeout(), int16_t(1000));
        QCOMPARE(bus.EchoRemoval(), ec_AUTO_STRIP);
        QCOMPARE(bus.Protocol(), pc_Zelbus);
        QCOMPARE(bus.CommPort(), com_1);
        QCOMPARE(bus.PortType(), UART);
        QCOMPARE(bus.SktProtocol(), TCP);
        QCOMPARE(bus.BaudRate(), bd_9600);
        QCOMPARE(bus.Parity(), pa_None);
        QCOMPARE(bus.DataBits(), db_8);
        QCOMPARE(bus.StopBits(), sb_1);
        QCOMPARE(bus.Handshaking(), hs_None);
        QCOMPARE(bus.Settings(), QStringLiteral("9600,N,8,1"));
        QCOMPARE(bus.Tag(), QString());
        QCOMPARE(bus.StripQuotes(), false);
        QByteArray mask;
        // Codes 0 to 31 are appended one by one, because the first of them is NUL and would end a
        // plain string literal.
        for (int c = 0; c < 32; ++c)
            mask.append(char(c));
        QCOMPARE(bus.MaskCharacters(), mask);
        QCOMPARE(bus.TxTermination(), QByteArray("\r"));
        QCOMPARE(bus.ReceiveInProgress(), false);
        QCOMPARE(bus.LastTransactionTime(), 0);
        QCOMPARE(bus.RemoteHost(), QString());
        QCOMPARE(bus.RemotePort(), int16_t(0));
        QVERIFY(bus.ZelBusLastSent().isEmpty());
        QVERIFY(bus.ZelBusLastReceived().isEmpty());
        // Before the first reply the label and value lists are invalid variants, which a caller
        // can tell apart from empty lists.
        QVERIFY(!bus.ZelbusLabels().isValid());
        QVERIFY(!bus.ZelbusValues().isValid());
    }

    // Under the Zelbus protocol the terminator reads as ETX whatever was stored. The stored one,
    // CR until it is set, shows under master/slave and survives a change of protocol: CR LF set
    // there reads as ETX after the switch to Zelbus and as CR LF again after the switch back.
    void rxTerminationFollowsTheProtocol()
    {
        clsZelbusControl bus;
        QCOMPARE(bus.RxTermination(), QByteArray("\x03"));
        bus.setProtocol(pc_MasterSlave);
        QCOMPARE(bus.RxTermination(), QByteArray("\r"));
        bus.setRxTermination("\r\n");
        QCOMPARE(bus.RxTermination(), QByteArray("\r\n"));
        bus.setProtocol(pc_Zelbus);
        QCOMPARE(bus.RxTermination(), QByteArray("\x03"));
        bus.setProtocol(pc_MasterSlave);
        QCOMPARE(bus.RxTermination(), QByteArray("\r\n"));
    }

    // The texts are compared character by character, spelling included, since callers may show or
    // match them. Codes 13, 99 and -1 lie outside the range 0 to 12 and have an empty description.
    void errorDescriptions_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << "No Error";
        QTest::newRow("unavailable") << 1 << "Comm Port Unavailable";
        QTest::newRow("aborted") << 2 << "Reading Aborted";
        QTest::newRow("timeout") << 3 << "Receive Timeout";
        QTest::newRow("bad cc") << 4 << "ZelBus Bad Checksum";
        QTest::newRow("nak") << 5 << "ZelBus Negative Acknowlegement";
        QTest::newRow("in progress") << 6 << "Communication in Progress";
        QTest::newRow("settings") << 7 << "Port Settings Invalid";
        QTest::newRow("not open") << 8 << "Port not Open";
        QTest::newRow("fault") << 9 << "Port Fault";
        QTest::newRow("parity") << 10 << "Parity Error";
        QTest::newRow("framing") << 11 << "Framing Error";
        QTest::newRow("break") << 12 << "Break Signal Received";
        QTest::newRow("13") << 13 << "";
        QTest::newRow("99") << 99 << "";
        QTest::newRow("-1") << -1 << "";
    }

    void errorDescriptions()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        clsZelbusControl bus;
        // The cast lets numbers through that have no enumerator; the object must keep them
        // unchanged, and looking up their description must yield an empty text.
        bus.setLastError(erTypes(code));
        QCOMPARE(int(bus.LastError()), code);
        QCOMPARE(bus.LastErrorDescription(), text);
    }

    void versionAndNotice()
    {
        clsZelbusControl bus;
        QVERIFY(bus.Version().startsWith(QLatin1String("3,5,4,")));
        // The prefix is six characters long, so this asks for something after it.
        QVERIFY(bus.Version().size() > 6);
        QVERIFY(bus.Version().contains(QLatin1String("Copyright")));
    }

    // Values are set first and read afterwards, so a setter that disturbed another property would
    // show up.
    void storedValues()
    {
        clsZelbusControl bus;
        bus.setTag(QStringLiteral("bench 4"));
        bus.setTimeout(250);
        bus.setEchoRemoval(ec_STRIP);
        bus.setStripQuotes(true);
        bus.setMaskCharacters("\r\n");
        bus.setTxTermination("\n");
        QCOMPARE(bus.Tag(), QStringLiteral("bench 4"));
        QCOMPARE(bus.Timeout(), 250);
        QCOMPARE(bus.EchoRemoval(), ec_STRIP);
        QCOMPARE(bus.StripQuotes(), true);
        QCOMPARE(bus.MaskCharacters(), QByteArray("\r\n"));
        QCOMPARE(bus.TxTermination(), QByteArray("\n"));
        // Reads the value by name through the meta-object, which has to give the same as the
        // getter.
        QCOMPARE(bus.property("Tag").toString(), QStringLiteral("bench 4"));
    }

    // Sleep suspends the thread: nothing queued runs meanwhile.
    void sleepProcessesNothing()
    {
        clsZelbusControl bus;
        // Lifts the test clock for the rest of this function; with pauses that cost no time the
        // measurement below would fail.
        const testsupport::RealPauses sleepTakesItsTime(m_clock);
        bool ran = false;
        // Due at once, but it can run only from an event loop. If Sleep processed events, the flag
        // would already be set at the check after it.
        QTimer::singleShot(0, this, [&] { ran = true; });
        const int32_t before = bus.HrTimer();
        bus.Sleep(30);
        // One less than the 30 asked for, as a difference between whole milliseconds can come out
        // one short.
        QVERIFY(bus.HrTimer() - before >= 29);
        QVERIFY(!ran);
        QTRY_VERIFY(ran);
    }

    // Destroying an open object releases the port: another object can open it straight away.
    void destructionReleasesThePort()
    {
        // Port 1 is where a new object points by default, so neither object below needs to set its
        // port.
        testsupport::PortMap map;
        testsupport::PtyPeer peer(map, 1);
        QVERIFY(peer.isValid());
        {
            // Goes out of scope with the port still open, so it is the destructor that has to
            // release it.
            clsZelbusControl bus;
            bus.setPortOpen(true);
            QCOMPARE(bus.LastError(), er_NONE);
            QVERIFY(bus.PortOpen());
        }
        clsZelbusControl again;
        again.setPortOpen(true);
        QCOMPARE(again.LastError(), er_NONE);
        QVERIFY(again.PortOpen());
    }

    // Users that reach the object by name depend on these exact spellings. keyToValue gives -1 and
    // the index lookups a negative number for an unknown name, so a renamed member fails here. The
    // signal's signature has to be written in Qt's normalised form, without spaces.
    void metaObjectDescribesTheClass()
    {
        const QMetaObject &mo = clsZelbusControl::staticMetaObject;
        QVERIFY(mo.indexOfProperty("LastError") >= 0);
        QVERIFY(mo.indexOfProperty("PortOpen") >= 0);
        QVERIFY(mo.indexOfMethod("AbortRead()") >= 0);
        QVERIFY(mo.indexOfSignal("OnReceive(QByteArray,buslink::erTypes&)") >= 0);
        const QMetaEnum er = QMetaEnum::fromType<erTypes>();
        QCOMPARE(er.keyToValue("er_BREAK_SIGNAL"), 12);
        QCOMPARE(QMetaEnum::fromType<comTypes>().keyToValue("Com_2"), 2);
        QCOMPARE(QMetaEnum::fromType<comTypes>().keyToValue("com_12"), 12);
    }
};

QTEST_GUILESS_MAIN(tst_BusObject)
#include "tst_busobject.moc"
