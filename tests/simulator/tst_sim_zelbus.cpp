// The instrument side of tqv318-sim, spoken to over its pseudo-terminal with raw bytes.
#include "SimFixture.h"

#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Plays the terminal against a running simulator process: it sends raw blocks over the
// pseudo-terminal and compares the answering bytes, while a separate control channel changes the
// bench, injects errors and reports status. Commands are answered with a single ACK or NAK, and
// enquiries with a frame of content, ETX and a check character, the last two of which are cut off
// here. Silence is proved by sending an enquiry with a known answer and seeing that nothing came
// before it. Since the two channels are not ordered against each other, tests wait for the
// simulator's counters before they switch its state.
QByteArray content(const QByteArray &frame)
{
    return frame.left(frame.size() - 2);
}

// The answer to the display enquiry.
QByteArray display(PtyClient &c)
{
    // The block type gives the code its meaning: M100 as an enquiry reads the display, as a
    // command it presses a key. Reading also clears the change indication, so each call of this
    // helper has that side effect.
    const QByteArray f = exchange(c, wire::enquiry("01M100"));
    // QVERIFY cannot be used in a function that returns a value, so a bad frame is returned as
    // readable hex and shows up in the caller's failed comparison.
    return wire::isGoodFrame(f) ? content(f) : QByteArray("<bad frame: ") + f.toHex(' ') + '>';
}

} // namespace

// Each test gets its own simulator and a newly opened client, so menu position, limits and pending
// one-shot errors never reach the next test.
class TestSimZelbus : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    PtyClient client;

    // A marker whose answer is known: whatever arrives before its frame was not silence.
    void expectSilenceThenMarker()
    {
        // This enquiry changes nothing in the instrument, so it can be asked at any point of a
        // test.
        client.write(wire::enquiry("01M101"));
        const QByteArray got = client.readFrame();
        // The reply is "a", one digit, ETX and the check character. A stray byte in front would be
        // read as content and make the frame longer than four. A failure returns from this helper
        // only; the calling test goes on but is already marked as failed.
        QVERIFY2(got.size() == 4 && wire::isGoodFrame(got) && got.startsWith('a'),
                 got.toHex(' ').constData());
    }

private slots:
    void init()
    {
        // The short test time lets runs finish quickly, yet leaves room for polls to catch the
        // progress screen.
        sim = std::make_unique<SimProcess>(QStringList{u"--test-time"_s, u"0.3"_s});
        QVERIFY(sim->start());
        QVERIFY(client.open(sim->comPath()));
    }
    // Also runs after a failed check, so tests may return early without closing anything.
    void cleanup()
    {
        client.close();
        sim.reset();
    }

    void readyLineNamesTheEntry()
    {
        // The COM path is a symbolic link, and the ready line names the device behind it. A
        // dangling link would give an empty path and fail the next check.
        const QString target = QFileInfo(sim->comPath()).canonicalFilePath();
        QVERIFY(target.startsWith(u"/dev/pts/"_s));
        QCOMPARE(sim->readyLine(), u"tqv318-sim: COM1 -> "_s + target);
    }

    // The worked examples: the change enquiry as it goes on the line, and "a1" as it comes back.
    void changeEnquiryWorkedExample()
    {
        // 04 opens the block, then come address "01", "M101" and 05. The check character is the
        // XOR of everything after the 04: 30^31^4d^31^30^31^05 = 79. In the reply, 61^31^03 = 53.
        client.write(QByteArray::fromHex("0430314d3130310579"));
        QCOMPARE(client.readFrame().toHex(' '), QByteArray("61 31 03 53"));
    }

    void displayReplyHasTheFourItems()
    {
        // Differs from the change enquiry in its last digit, 30 instead of 31, so the check
        // character moves from 79 to 78.
        const QByteArray f = exchange(client, QByteArray::fromHex("0430314d3130300578"));
        QVERIFY2(wire::isGoodFrame(f), f.toHex(' ').constData());
        const QByteArray c = content(f);
        QCOMPARE(wire::item(c, 'b'), QByteArray("2x16"));
        QCOMPARE(wire::item(c, 'c'), QByteArray("TQV318     Ready"));
        // The degree sign is the LCD's code 0xDF; the check character covers it as 8 bits.
        QCOMPARE(wire::item(c, 'd'), QByteArray("23.5\xDF"
                                                "C   Fw 1.04"));
        QCOMPARE(wire::item(c, 'e'), QByteArray("1"));
        // Fixes the raw layout too: item letter, value in double quotes, next letter with nothing
        // between.
        QVERIFY(c.startsWith("b\"2x16\"c\""));
    }

    void keyCommandIsAcknowledgedAndMovesTheMenu_data()
    {
        QTest::addColumn<QList<QByteArray>>("keys");
        QTest::addColumn<QByteArray>("line1");
        QTest::addColumn<QByteArray>("line2");
        QTest::newRow("enter opens the menu")
            << QList<QByteArray>{"M101"} << QByteArray("Setup        1/4")
            << QByteArray("Lo limit   90.0\xF4");
        QTest::newRow("down moves on")
            << QList<QByteArray>{"M101", "M103"} << QByteArray("Setup        2/4")
            << QByteArray("Hi limit  110.0\xF4");
        // The menu has four entries and Up from the first goes to the last.
        QTest::newRow("up wraps round")
            << QList<QByteArray>{"M101", "M102"} << QByteArray("Setup        4/4")
            << QByteArray("Firmware    1.04");
        // Enter opens the menu, Enter starts the edit, Right twice adds 2 x 0.5, and the last
        // Enter stores 91.0.
        QTest::newRow("edit and raise a limit")
            << QList<QByteArray>{"M101", "M101", "M105", "M105", "M101"}
            << QByteArray("Setup        1/4") << QByteArray("Lo limit   91.0\xF4");
        // Left takes the value to 89.5, but Escape drops it and stays in the menu; the release
        // that follows has no effect on the screen.
        QTest::newRow("escape cancels an edit")
            << QList<QByteArray>{"M101", "M101", "M104", "M108", "M109"}
            << QByteArray("Setup        1/4") << QByteArray("Lo limit   90.0\xF4");
        QTest::newRow("escape leaves the menu")
            << QList<QByteArray>{"M101", "M108", "M109"} << QByteArray("TQV318     Ready")
            << QByteArray("23.5\xDF"
                          "C   Fw 1.04");
        QTest::newRow("shift+ctrl+up: service screen")
            << QList<QByteArray>{"M100"} << QByteArray("Service   Runs 0")
            << QByteArray("Pass 0    Fail 0");
    }
    void keyCommandIsAcknowledgedAndMovesTheMenu()
    {
        QFETCH(QList<QByteArray>, keys);
        // Each key waits for its ACK before the next is sent, so the display is read after the
        // last one has been taken.
        for (const QByteArray &key : keys)
            QCOMPARE(exchange(client, wire::command("01" + key)), QByteArray("\x06"));
        const QByteArray c = display(client);
        QFETCH(QByteArray, line1);
        QCOMPARE(wire::item(c, 'c'), line1);
        QFETCH(QByteArray, line2);
        QCOMPARE(wire::item(c, 'd'), line2);
    }

    void changeIndicationFollowsTheDisplay()
    {
        auto changed = [this] {
            return wire::item(content(exchange(client, wire::enquiry("01M101"))), 'a');
        };
        QCOMPARE(changed(), QByteArray("1")); // never read yet
        display(client);
        QCOMPARE(changed(), QByteArray("0"));
        QCOMPARE(changed(), QByteArray("0"));      // asking does not reset anything
        exchange(client, wire::command("01M109")); // a release changes nothing
        QCOMPARE(changed(), QByteArray("0"));
        exchange(client, wire::command("01M101"));
        QCOMPARE(changed(), QByteArray("1"));
        QCOMPARE(changed(), QByteArray("1")); // only the display read clears it
        display(client);
        QCOMPARE(changed(), QByteArray("0"));
        exchange(client, wire::command("01M108")); // back to the home screen
        // Clears the change made by Escape, so that the next "1" can come only from the new
        // ambient temperature.
        display(client);
        QCOMPARE(sim->control(u"ambient 31.5"_s), u"ok"_s); // the bench side changes it too
        QCOMPARE(changed(), QByteArray("1"));
        QCOMPARE(wire::item(display(client), 'd'), QByteArray("31.5\xDF"
                                                              "C   Fw 1.04"));
    }

    void refusedOrIgnoredBlocks_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QByteArray>("answer"); // empty: no answer at all
        QByteArray badCommand = wire::command("01M101");
        // One flipped bit is enough to spoil the XOR. The two kinds of block differ here: a
        // spoiled command is refused with NAK, a spoiled enquiry gets no answer.
        badCommand.back() = char(badCommand.back() ^ 0x01);
        QByteArray badEnquiry = wire::enquiry("01M100");
        badEnquiry.back() = char(badEnquiry.back() ^ 0x40);
        QTest::newRow("unknown command") << wire::command("01M110") << QByteArray("\x15");
        QTest::newRow("command with arguments")
            << wire::command("01Z000f7303") << QByteArray("\x15");
        QTest::newRow("unknown enquiry") << wire::enquiry("01Z002") << QByteArray("\x15");
        QTest::newRow("command, wrong check character") << badCommand << QByteArray("\x15");
        QTest::newRow("enquiry, wrong check character") << badEnquiry << QByteArray();
        // Blocks for another address stay unanswered even when they are well formed, since a NAK
        // would speak for a different instrument.
        QTest::newRow("another address, command") << wire::command("02M101") << QByteArray();
        QTest::newRow("another address, enquiry") << wire::enquiry("07M100") << QByteArray();
        QTest::newRow("noise before a block")
            << QByteArray("xyz\r\n") + wire::command("01M109") << QByteArray("\x06");
        // The start of a new block drops the half-read one. The literal is split because "01"
        // would otherwise be taken into the hex escape.
        QTest::newRow("abandoned block, then a whole one") << QByteArray("\x04"
                                                                         "01M1") +
                                                                  wire::command("01M109")
                                                           << QByteArray("\x06");
    }
    void refusedOrIgnoredBlocks()
    {
        QFETCH(QByteArray, block);
        QFETCH(QByteArray, answer);
        client.write(block);
        if (!answer.isEmpty()) QCOMPARE(client.readBytes(answer.size()), answer);
        // Runs for answered rows too, which proves that there was one answer and no more.
        expectSilenceThenMarker();
    }

    void refusedCommandIsNotCarriedOut()
    {
        QByteArray bad = wire::command("01M101");
        bad.back() = char(bad.back() ^ 0x01);
        QCOMPARE(exchange(client, bad), QByteArray("\x15"));
        // Had the Enter been carried out in spite of the NAK, this would show the first setup
        // screen.
        QCOMPARE(wire::item(display(client), 'c'), QByteArray("TQV318     Ready"));
    }

    void testRunEndsWithItsLamp_data()
    {
        QTest::addColumn<QString>("dut");
        QTest::addColumn<QByteArray>("line1");
        // The lamps are a sum of bits in decimal: 1 is lit on the home screen as well, and the
        // outcome adds 8 for pass, 4 for N-fail, 16 for P-fail or 2 for a fault. So a pass reads
        // 8+1 = 9.
        QTest::addColumn<QByteArray>("lamps");
        QTest::newRow("within the limits")
            << u"dut 100"_s << QByteArray("Result      PASS") << QByteArray("9");
        QTest::newRow("below the low limit")
            << u"dut 80.5"_s << QByteArray("Result    N-FAIL") << QByteArray("5");
        QTest::newRow("above the high limit")
            << u"dut 120"_s << QByteArray("Result    P-FAIL") << QByteArray("17");
        QTest::newRow("open probe: fault")
            << u"dut open"_s << QByteArray("FAULT           ") << QByteArray("3");
    }
    void testRunEndsWithItsLamp()
    {
        QFETCH(QString, dut);
        QFETCH(QByteArray, line1);
        QCOMPARE(sim->control(dut), u"ok"_s);
        QCOMPARE(exchange(client, wire::command("01M106")), QByteArray("\x06"));
        QByteArray c = display(client);
        bool sawProgress = false;
        // Polls until the result appears. After 2000 rounds the loop gives up and the comparison
        // below reports the screen that was there instead.
        for (int i = 0; i < 2000 && wire::item(c, 'c') != line1; ++i) {
            // Taken before the pause, so the screen read right after the ACK counts as well.
            sawProgress |= wire::item(c, 'c').startsWith("Testing");
            QTest::qWait(10);
            c = display(client);
        }
        QVERIFY(sawProgress);
        QCOMPARE(wire::item(c, 'c'), line1);
        QFETCH(QByteArray, lamps);
        QCOMPARE(wire::item(c, 'e'), lamps);
        // Reset puts out the lamps and clears a fault.
        QCOMPARE(exchange(client, wire::command("01M107")), QByteArray("\x06"));
        c = display(client);
        QCOMPARE(wire::item(c, 'c'), QByteArray("TQV318     Ready"));
        QCOMPARE(wire::item(c, 'e'), QByteArray("1"));
    }

    void progressBarUsesBlockCharacters()
    {
        QCOMPARE(sim->control(u"dut 100"_s), u"ok"_s);
        exchange(client, wire::command("01M106"));
        QByteArray line2;
        for (int i = 0; i < 2000 && !line2.contains('\xFF'); ++i) {
            const QByteArray c = display(client);
            // Lines from other screens are emptied, so a block character counts only while the run
            // is in progress. A bar that is still empty leads to another poll.
            line2 = wire::item(c, 'c').startsWith("Testing") ? wire::item(c, 'd') : QByteArray();
            if (!line2.contains('\xFF')) QTest::qWait(5);
        }
        QVERIFY2(line2.contains('\xFF'), line2.toHex(' ').constData());
        QCOMPARE(line2.size(), 16);
    }

    void faultFromTheBench()
    {
        QCOMPARE(sim->control(u"fault Overheated"_s), u"ok"_s);
        QByteArray c = display(client);
        // The text keeps its case and is padded with spaces to the 16 columns.
        QCOMPARE(wire::item(c, 'd'), QByteArray("Overheated      "));
        QCOMPARE(wire::item(c, 'e'), QByteArray("3"));
        exchange(client, wire::command("01M101")); // keys other than Reset do nothing
        QCOMPARE(wire::item(display(client), 'e'), QByteArray("3"));
        exchange(client, wire::command("01M107"));
        QCOMPARE(wire::item(display(client), 'e'), QByteArray("1"));
    }

    void nakNextRefusesOneCommand()
    {
        QCOMPARE(sim->control(u"nak-next"_s), u"ok"_s);
        QCOMPARE(exchange(client, wire::command("01M101")), QByteArray("\x15"));
        QCOMPARE(wire::item(display(client), 'c'), QByteArray("TQV318     Ready"));
        // The same command again: the error is used up by one refusal, and the menu opens at its
        // first entry, so the refused Enter left no trace.
        QCOMPARE(exchange(client, wire::command("01M101")), QByteArray("\x06"));
        QCOMPARE(wire::item(display(client), 'c'), QByteArray("Setup        1/4"));
    }

    void badCcNextSpoilsOneFrame()
    {
        QCOMPARE(sim->control(u"bad-cc-next"_s), u"ok"_s);
        const QByteArray spoiled = exchange(client, wire::enquiry("01M101"));
        // The frame keeps its normal length, so the reader finds its end as usual and only the
        // check character gives it away.
        QCOMPARE(spoiled.size(), 4);
        QVERIFY(!wire::isGoodFrame(spoiled));
        QVERIFY(wire::isGoodFrame(exchange(client, wire::enquiry("01M101"))));
    }

    void strayCharacterBeforeTheNextReply_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<char>("stray");
        QTest::newRow("a late ACK") << u"stray ACK"_s << '\x06';
        QTest::newRow("a letter") << u"stray Q"_s << 'Q';
        QTest::newRow("a code in hex") << u"stray 0xE0"_s << '\xE0';
    }
    void strayCharacterBeforeTheNextReply()
    {
        QFETCH(QString, command);
        QCOMPARE(sim->control(command), u"ok"_s);
        const QByteArray got = exchange(client, wire::enquiry("01M101"));
        // One stray byte plus the normal four. The stray is held back until a reply goes out and
        // then leaves just ahead of it.
        QCOMPARE(got.size(), 5);
        QFETCH(char, stray);
        QCOMPARE(got.at(0), stray);
        QVERIFY(!wire::isGoodFrame(got)); // the reader takes it as part of the content
        // The reply itself is intact: without its first byte the check character fits again.
        QVERIFY(wire::isGoodFrame(got.mid(1)));
        QCOMPARE(exchange(client, wire::enquiry("01M101")).size(), 4); // only once
    }

    void garbageIsNoiseOnly()
    {
        QCOMPARE(sim->control(u"garbage 300"_s), u"ok"_s);
        const QByteArray noise = client.readBytes(300);
        QCOMPARE(noise.size(), 300);
        // The noise must not hold ETX, ACK or NAK, since a reader would take those for the end of
        // a frame or for an answer. 300 bytes give such a code plenty of chances to appear.
        QVERIFY(!noise.contains('\x03'));
        QVERIFY(!noise.contains('\x06'));
        QVERIFY(!noise.contains('\x15'));
        expectSilenceThenMarker();
    }

    void slowRepliesStillArrive()
    {
        QCOMPARE(sim->control(u"slow 150"_s), u"ok"_s);
        // Confirms that the delay is in force, as the exchanges below would succeed without it
        // too.
        QVERIFY(sim->control(u"status"_s).contains(u"slow=150"_s));
        QVERIFY(wire::isGoodFrame(exchange(client, wire::enquiry("01M101"))));
        QCOMPARE(exchange(client, wire::command("01M109")), QByteArray("\x06"));
    }

    void muteStopsAnswersAndActions()
    {
        QCOMPARE(sim->control(u"mute"_s), u"ok"_s);
        client.write(wire::command("01M101"));
        client.write(wire::enquiry("01M100"));
        // Both blocks must have been taken in before unmute, or the simulator might read them
        // afterwards and answer. The space after the 2 keeps a count such as 20 from matching.
        QVERIFY(sim->waitForStatus(u"blocks=2 "_s));
        QCOMPARE(sim->control(u"unmute"_s), u"ok"_s);
        // Nothing came for the two muted blocks, and the key was not carried out.
        const QByteArray c = display(client);
        QCOMPARE(wire::item(c, 'c'), QByteArray("TQV318     Ready"));
    }

    void mismatchedBaudGetsNoAnswer()
    {
        client.setBaud(19200);
        client.write(wire::enquiry("01M101"));
        client.write(wire::command("01M101"));
        // Waits for all 18 characters of both blocks while the speeds still differ; going back to
        // 9600 earlier could let the rest arrive at the matching speed.
        QVERIFY(sim->waitReceived(18));
        client.setBaud(9600);
        expectSilenceThenMarker();
        QCOMPARE(wire::item(display(client), 'c'), QByteArray("TQV318     Ready"));
    }

    void garbageAtMismatchedBaudArrivesAsCode224()
    {
        client.setBaud(115200);
        QCOMPARE(sim->control(u"garbage 20"_s), u"ok"_s);
        // Characters are replaced one for one, so the count stays 20.
        QCOMPARE(client.readBytes(20), QByteArray(20, '\xE0'));
    }

    void unplugAndPlugAgain()
    {
        QCOMPARE(sim->control(u"unplug"_s), u"ok"_s);
        // Unplugging takes the entry away, and the client holding the old device sees a hang-up.
        // It has to close and open the path again after plug, because the link may then lead to
        // another device.
        QVERIFY(!QFileInfo(sim->comPath()).isSymLink());
        QVERIFY(client.waitHangUp());
        client.close();
        const QString reply = sim->control(u"plug"_s);
        QVERIFY2(reply.startsWith(u"ok COM1 -> /dev/pts/"_s), qPrintable(reply));
        QVERIFY(sim->readyLine().startsWith(u"tqv318-sim: COM1 -> /dev/pts/"_s));
        QVERIFY(client.open(sim->comPath()));
        QVERIFY(wire::isGoodFrame(exchange(client, wire::enquiry("01M101"))));
    }

    void staleOutputIsNotHeardByTheNextClient()
    {
        client.close();
        // Sent while nobody has the device open. The next client's first frame must be the
        // marker's reply, with none of these 50 bytes in front.
        QCOMPARE(sim->control(u"garbage 50"_s), u"ok"_s);
        QVERIFY(client.open(sim->comPath()));
        expectSilenceThenMarker();
    }

    void loaderDoesNotSpeakZelbus()
    {
        QCOMPARE(sim->control(u"loader"_s), u"ok"_s);
        client.write(wire::enquiry("01M101"));
        // The enquiry is nine bytes long. Waiting for them makes sure the loader has swallowed the
        // block; otherwise the instrument could find it after the switch and answer it.
        QVERIFY(sim->waitReceived(9));
        QCOMPARE(sim->control(u"instrument"_s), u"ok"_s);
        expectSilenceThenMarker();
    }
};

QTEST_GUILESS_MAIN(TestSimZelbus)
#include "tst_sim_zelbus.moc"
