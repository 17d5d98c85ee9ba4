// The simulator's map entry as the panel meets it: the bus object's probe (a stat through the
// entry), its open of the port with Qt's lock, an exchange, and the probe once the simulator
// was killed.
#include "SimFixture.h"

#include <QTest>
#include <buslink/clsZelbusControl.h>
#include <csignal>

using namespace Qt::StringLiterals;
using namespace buslink;

class TestSimBuslink : public QObject
{
    Q_OBJECT

private slots:
    void panelOpensTheEntryAndLosesItWithTheSimulator()
    {
        SimProcess sim({u"--port"_s, u"4"_s});
        QVERIFY(sim.start());
        qputenv("BUSLINK_PORTS_DIR", QFile::encodeName(sim.portsDir() + u"/ports"_s));
        const auto unset = qScopeGuard([] { qunsetenv("BUSLINK_PORTS_DIR"); });

        clsZelbusControl bus;
        bus.setCommPort(comTypes(4));
        QVERIFY(bus.IsPortAvailable(4));
        QVERIFY(!bus.IsPortAvailable(5));
        bus.setPortOpen(true);
        QVERIFY(bus.PortOpen());
        bus.Send("01M101", zb_ENQUIRY);
        (void)bus.Receive(std::nullopt, std::nullopt, QVariant(2000));
        QCOMPARE(bus.LastError(), er_NONE);
        QVERIFY(!bus.GetZelbusItem("a").isEmpty());

        // The port is held: a second client is refused until the first lets go.
        clsZelbusControl other;
        other.setCommPort(comTypes(4));
        other.setPortOpen(true);
        QVERIFY(!other.PortOpen());
        bus.setPortOpen(false);
        other.setPortOpen(true);
        QVERIFY(other.PortOpen());
        other.setPortOpen(false);

        ::kill(pid_t(sim.process().processId()), SIGKILL);
        QVERIFY(sim.process().waitForFinished(30000));
        QVERIFY(!bus.IsPortAvailable(4));
        bus.setPortOpen(true);
        QVERIFY(!bus.PortOpen());
    }

    // Rates without a standard termios code: the client's rate is read back as set, so the
    // simulator answers and reports it, instead of taking it for another speed.
    void customSpeedsAreTheirOwn_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::newRow("14400") << u"14400,N,8,1"_s;
        QTest::newRow("56000") << u"56000,N,8,1"_s;
    }

    void customSpeedsAreTheirOwn()
    {
        QFETCH(QString, settings);
        SimProcess sim({u"--port"_s, u"2"_s, u"--settings"_s, settings});
        QVERIFY(sim.start());
        qputenv("BUSLINK_PORTS_DIR", QFile::encodeName(sim.portsDir() + u"/ports"_s));
        const auto unset = qScopeGuard([] { qunsetenv("BUSLINK_PORTS_DIR"); });

        clsZelbusControl bus;
        bus.setCommPort(comTypes(2));
        bus.setSettings(settings);
        bus.setPortOpen(true);
        QVERIFY(bus.PortOpen());
        bus.Send("01M101", zb_ENQUIRY);
        (void)bus.Receive(std::nullopt, std::nullopt, QVariant(5000));
        QCOMPARE(bus.LastError(), er_NONE);
        QVERIFY(sim.control(u"status"_s).contains(u"client="_s + settings));
    }
};

QTEST_GUILESS_MAIN(TestSimBuslink)
#include "tst_sim_buslink.moc"
