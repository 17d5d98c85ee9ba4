// The flash loader of tqv318-sim over its pseudo-terminal: wake-up at the right and the wrong
// speed, acknowledgements, abandonment and the return to the instrument.
#include "SimFixture.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray dataLine(int n)
{
    return wire::srecord('1', quint16(n * 16), QByteArray(16, char('A' + n % 26)));
}

const QByteArray Esc = "\x1b";

} // namespace

class TestSimLoader : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    PtyClient client;

    bool startLoader(const QStringList &extra = {})
    {
        sim = std::make_unique<SimProcess>(QStringList{u"--loader"_s} + extra);
        return sim->start() && client.open(sim->comPath(), 9600);
    }

    // As the terminal does it: the wake-up character at one speed, then the working speed.
    QByteArray wake(int wakeBaud, char c, int workBaud)
    {
        client.setBaud(wakeBaud);
        client.write(QByteArray(1, c));
        client.setBaud(workBaud);
        return client.readUntilContains(" baud\r\n");
    }
    QByteArray wakeFlashUpdate() { return wake(115200, '<', 19200); }

    // Sends a line and reads `expected`; a marker line after it proves nothing else came.
    void sendExpecting(const QByteArray &line, const QByteArray &expected)
    {
        client.write(line + '\r');
        client.write(dataLine(99) + '\r');
        const QByteArray want = expected + '.';
        QCOMPARE(client.readBytes(want.size()), want);
    }

private slots:
    void cleanup()
    {
        client.close();
        sim.reset();
    }

    void wakeUp_data()
    {
        QTest::addColumn<int>("wakeBaud");
        QTest::addColumn<char>("wakeChar");
        QTest::addColumn<int>("workBaud");
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("Flash Update")
            << 115200 << '<' << 19200 << QByteArray("Flash Update, 19200 baud");
        QTest::newRow("Quick Flash")
            << 19200 << '>' << 115200 << QByteArray("Quick Flash, 115200 baud");
    }
    void wakeUp()
    {
        QVERIFY(startLoader());
        QFETCH(int, wakeBaud);
        QFETCH(char, wakeChar);
        QFETCH(int, workBaud);
        const QByteArray banner = wake(wakeBaud, wakeChar, workBaud);
        QVERIFY2(banner.startsWith("\r\nTQV318 Flash Loader"), banner.constData());
        QFETCH(QByteArray, mode);
        QVERIFY2(banner.contains(mode), banner.constData());
        QVERIFY(sim->control(u"status"_s).contains(u"loader="_s));
    }

    // The panel's probe: "<" and CR at 115200, then two CRs at 19200, a read that ends at the
    // first "r", with control characters removed, must hold "Flash Loader".
    void panelProbeFindsTheLoader()
    {
        QVERIFY(startLoader());
        client.setBaud(115200);
        client.write("<\r");
        client.setBaud(19200);
        client.write("\r");
        client.write("\r");
        const QByteArray got = client.readUntilContains("r");
        QByteArray text;
        for (char c : got.left(got.indexOf('r') + 1))
            if (quint8(c) >= 32) text.append(c);
        QVERIFY2(text.contains("Flash Loader"), got.constData());
    }

    void wakeUpAtAWrongSpeedIsIgnored_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("both at 9600") << 9600 << QByteArray("<>");
        QTest::newRow("both at 38400") << 38400 << QByteArray("<>");
        QTest::newRow("other characters at 115200") << 115200 << QByteArray("x\r\x1b");
    }
    void wakeUpAtAWrongSpeedIsIgnored()
    {
        QVERIFY(startLoader());
        QFETCH(QByteArray, sent);
        QFETCH(int, baud);
        client.setBaud(baud);
        client.write(sent);
        QVERIFY(sim->waitReceived(int(sent.size())));
        QVERIFY(sim->waitForStatus(u"loader=dormant"_s));
        // Nothing came before the banner of a proper wake-up.
        QVERIFY(wakeFlashUpdate().startsWith("\r\nTQV318 Flash Loader"));
    }

    void bannerAtTheWrongSpeedArrivesAsCode224()
    {
        QVERIFY(startLoader());
        client.setBaud(115200);
        client.write("<");
        // The client never moves to 19200, so it hears the loader as code 224.
        const QByteArray got = client.readBytes(20);
        QCOMPARE(got.left(20), QByteArray(20, '\xE0'));
    }

    void linesAreAcknowledged_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("data record") << dataLine(1) << QByteArray(".");
        QTest::newRow("200 characters") << QByteArray(200, 'F') << QByteArray(".");
        QTest::newRow("201 characters")
            << QByteArray(201, 'F') << QByteArray("\r\n? Line too long\r\n");
        QTest::newRow("empty line") << QByteArray() << QByteArray(".");
        QTest::newRow("carriage return and line feed")
            << dataLine(2) + "\r\n" + dataLine(3) << QByteArray("..");
    }
    void linesAreAcknowledged()
    {
        QVERIFY(startLoader());
        wakeFlashUpdate();
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, answer);
        sendExpecting(line, answer);
    }

    void quickFlashLinesAt115200()
    {
        QVERIFY(startLoader());
        wake(19200, '>', 115200);
        for (int i = 0; i < 50; ++i)
            client.write(dataLine(i) + '\r');
        QCOMPARE(client.readBytes(50), QByteArray(50, '.'));
    }

    void transferEndsInTheNewFirmware_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("version");
        QTest::newRow("header names 2.07")
            << wire::srecord('0', 0, "TQV318 V2.07") << QByteArray("2.07");
        QTest::newRow("no header: next version") << QByteArray() << QByteArray("1.05");
    }
    void transferEndsInTheNewFirmware()
    {
        QVERIFY(startLoader());
        wakeFlashUpdate();
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, version);
        QList<QByteArray> lines;
        if (!header.isEmpty()) lines << header;
        for (int i = 0; i < 5; ++i)
            lines << dataLine(i);
        for (const QByteArray &l : lines) {
            client.write(l + '\r');
            QCOMPARE(client.readBytes(1), QByteArray("."));
        }
        client.write(wire::srecord('9', 0, {}) + '\r');
        const QByteArray done = client.readUntil(
            [](const QByteArray &b) { return b.size() > 3 && b.endsWith("\r\n"); });
        QCOMPARE(done, ".\r\nFlash OK, firmware " + version + "\r\n");
        QVERIFY(sim->waitForStatus(u"mode=instrument"_s));
        client.setBaud(9600);
        const QByteArray frame = exchange(client, wire::enquiry("01M100"));
        QVERIFY(wire::isGoodFrame(frame));
        QVERIFY2(wire::item(frame, 'd').endsWith("Fw " + version), frame.constData());
    }

    void loaderStayKeepsTheLoader()
    {
        QVERIFY(startLoader({u"--loader-stay"_s}));
        wakeFlashUpdate();
        client.write(dataLine(1) + '\r' + wire::srecord('9', 0, {}) + '\r');
        QVERIFY(client.readUntilContains("firmware 1.05\r\n").startsWith(".."));
        sendExpecting(dataLine(2), "."); // still taking lines
        QVERIFY(sim->control(u"status"_s).contains(u"mode=loader"_s));
        QCOMPARE(sim->control(u"instrument"_s), u"ok"_s);
        QVERIFY(sim->control(u"status"_s).contains(u"firmware=1.05"_s));
    }

    void escapesAbandonATransfer_data()
    {
        QTest::addColumn<QByteArray>("sequence");
        QTest::newRow("escape, escape, carriage return") << Esc + Esc + '\r';
        QTest::newRow("escape in the middle of a line")
            << QByteArray("S1130000") + Esc + Esc + '\r';
    }
    void escapesAbandonATransfer()
    {
        QVERIFY(startLoader());
        wakeFlashUpdate();
        client.write(dataLine(1) + '\r' + dataLine(2) + '\r');
        QCOMPARE(client.readBytes(2), QByteArray(".."));
        QFETCH(QByteArray, sequence);
        client.write(sequence);
        QCOMPARE(client.readUntilContains("Abandoned\r\n"), QByteArray("\r\nAbandoned\r\n"));
        QVERIFY(sim->waitForStatus(u"lines=0"_s));
        // With nothing under way the sequence is taken quietly, as the terminal sends it at
        // every start.
        client.write(Esc + Esc + '\r');
        sendExpecting(dataLine(3), ".");
    }

    void silentAfterStopsAcknowledging()
    {
        QVERIFY(startLoader({u"--loader-silent-after"_s, u"2"_s}));
        wakeFlashUpdate();
        for (int i = 0; i < 4; ++i)
            client.write(dataLine(i) + '\r');
        client.write(Esc + Esc + '\r');
        QCOMPARE(client.readUntilContains("Abandoned\r\n"), QByteArray("..\r\nAbandoned\r\n"));
    }

    // The terminal starts in Quick Flash after the probe woke the loader for Flash Update.
    void quickFlashFromARunningSession()
    {
        QVERIFY(startLoader());
        wakeFlashUpdate();
        const QByteArray banner = wake(19200, '>', 115200);
        QVERIFY2(banner.contains("Quick Flash, 115200 baud"), banner.constData());
        client.write(Esc);
        client.write(Esc);
        client.write("\r");
        sendExpecting(dataLine(1), ".");
    }

    // An older loader knows only Flash Update: the terminal's Quick Flash start hears it
    // talking at 19200 as characters of code 224, which is what sends it back to Flash Update.
    void olderLoaderShowsQuickFlashAsCode224()
    {
        QVERIFY(startLoader({u"--no-quick-flash"_s}));
        wakeFlashUpdate();
        client.setBaud(19200);
        client.write(">");
        client.setBaud(115200);
        client.write(Esc);
        const QByteArray got = client.readBytes(4);
        QCOMPARE(got.left(4), QByteArray(4, '\xE0'));
        QVERIFY(sim->control(u"status"_s).contains(u"loader=flash-update"_s));
        // And the fallback works: Flash Update is answered in clear.
        QVERIFY(wakeFlashUpdate().contains("Flash Update, 19200 baud"));
    }

    // A loader with its trace on sends without end while awake, never a "." or a code 224,
    // and only as fast as the client reads.
    void floodWhileAwake()
    {
        QVERIFY(startLoader());
        QVERIFY(sim->control(u"flood"_s).startsWith(u"ok"_s));
        wakeFlashUpdate();
        const QByteArray got = client.readBytes(100000);
        QVERIFY(got.size() >= 100000);
        QVERIFY(got.contains("trace 00000001 "));
        QVERIFY(!got.contains('.'));
        QVERIFY(!got.contains('\xE0'));
        QVERIFY(sim->control(u"status"_s).contains(u"flood=yes"_s));
        QCOMPARE(sim->control(u"flood off"_s), u"ok"_s);
        QVERIFY(sim->control(u"status"_s).contains(u"flood=no"_s));
        QCOMPARE(sim->control(u"instrument"_s), u"ok"_s);
        QVERIFY(sim->control(u"flood"_s).startsWith(u"error:"_s));
    }

    // With wire time the loader takes a line in at the client's speed: its "." cannot come
    // before the line's characters have had their time on the line.
    void wireTimeOfWhatTheLoaderReceives()
    {
        QVERIFY(startLoader({u"--wire-time"_s}));
        wakeFlashUpdate();
        const QByteArray line = dataLine(1).leftJustified(199, '0') + '\r';
        QElapsedTimer clock;
        clock.start();
        client.write(line);
        QCOMPARE(client.readBytes(1), QByteArray("."));
        // 200 characters of ten bits at 19200 baud: 104 ms.
        QVERIFY2(clock.elapsed() >= 100, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestSimLoader)
#include "tst_sim_loader.moc"
