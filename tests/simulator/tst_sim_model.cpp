// The simulator's pure parts: the instrument model, line settings, firmware records and the
// control command syntax.
#include "ControlCommand.h"
#include "FirmwareRecords.h"
#include "FlashLoader.h"
#include "Instrument.h"
#include "LineSettings.h"

#include <QSignalSpy>
#include <QTest>

using namespace tqvsim;
using namespace Qt::StringLiterals;

// Checks the simulator's in-process classes and functions directly, with no child process and no
// terminal. Most checks are table-driven: a _data slot fills rows and the slot of the same name
// runs once for each row, fetching columns by name. Instrument objects are built fresh inside each
// test, so no menu position, limit or fault carries over from one row to the next. Parsers are
// tested for refusal as well as for values, with -1, false or an empty string standing for
// "nothing parsed".
class TestSimModel : public QObject
{
    Q_OBJECT

private slots:
    void keyCommands_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("expected"); // -1: none
        // The order of this array is the protocol: the index is the last digit of the command, so
        // M100 is ShiftCtrlUp, M105 is Right and M109 is Release. The loop bound below must stay
        // equal to its length.
        const Key keys[] = {Key::ShiftCtrlUp, Key::Enter, Key::Up,    Key::Down,   Key::Left,
                            Key::Right,       Key::Start, Key::Reset, Key::Escape, Key::Release};
        for (int i = 0; i < 10; ++i)
            QTest::addRow("M10%d", i) << QByteArray("M10") + char('0' + i) << int(keys[i]);
        QTest::newRow("M110") << QByteArray("M110") << -1;
        QTest::newRow("M10") << QByteArray("M10") << -1;
        QTest::newRow("M1011") << QByteArray("M1011") << -1;
        // Matching is case-sensitive and exact in length, as this row and the two before it show.
        QTest::newRow("m101") << QByteArray("m101") << -1;
    }
    void keyCommands()
    {
        QFETCH(QByteArray, command);
        const auto key = keyForCommand(command);
        QFETCH(int, expected);
        // The empty optional is folded into -1 so that one int column can cover both outcomes.
        QCOMPARE(key ? int(*key) : -1, expected);
    }

    void everyScreenIsSixteenCharactersWithoutQuotes()
    {
        Instrument i({0.2, u"1.04"_s});
        QSignalSpy changes(&i, &Instrument::lcdChanged);
        // The walk passes through the menu, an edit, the service screen and the start of a run, so
        // that differently built screens are all measured.
        const Key walk[] = {Key::Enter,       Key::Down,   Key::Enter, Key::Right,
                            Key::Enter,       Key::Down,   Key::Down,  Key::Escape,
                            Key::ShiftCtrlUp, Key::Escape, Key::Start};
        for (Key k : walk)
            i.press(k);
        // The text breaks both rules at once: it holds quotes, and it is longer than a line.
        // Quotes matter because the display reply puts each line between double quotes.
        i.raiseFault("a \"quoted\" text that is far too long");
        QVERIFY(changes.size() >= 8);
        for (const auto &args : changes) {
            // Each signal carries its own copy of the screen, so screens that were later replaced
            // are still checked here.
            const auto lcd = args.at(0).value<LcdState>();
            QCOMPARE(lcd.line1.size(), 16);
            QCOMPARE(lcd.line2.size(), 16);
            QVERIFY(!lcd.line1.contains('"') && !lcd.line2.contains('"'));
            QVERIFY(lcd.lamps & lamp::Indication);
        }
    }

    void changeIndication()
    {
        // A new instrument counts as changed before anything has read it, so the first poll leads
        // to a first display read.
        Instrument i({});
        QVERIFY(i.changedSinceRead());
        i.readDisplay();
        QVERIFY(!i.changedSinceRead());
        i.press(Key::Up); // nothing to move on the home screen
        QVERIFY(!i.changedSinceRead());
        i.press(Key::Enter);
        // The flag records that something changed and does not compare screens: the display is
        // back at the home screen here, yet the flag stays set until readDisplay().
        i.press(Key::Escape); // changed and changed back: still a change since the read
        QVERIFY(i.changedSinceRead());
    }

    void limitsDecideTheVerdict_data()
    {
        QTest::addColumn<QList<int>>("keys"); // menu keys before the run
        QTest::addColumn<int>("lamp");
        // Keys are stored as int so that the column needs no metatype for Key; the test casts them
        // back.
        const int E = int(Key::Enter), R = int(Key::Right), L = int(Key::Left), D = int(Key::Down),
                  X = int(Key::Escape);
        QTest::newRow("defaults: pass") << QList<int>{} << lamp::Pass;
        // Low limit up by 22 steps of 0.5 to 101.0: the 100 ohm device is below it.
        QList<int> raiseLow{E, E};
        for (int n = 0; n < 22; ++n)
            raiseLow << R;
        raiseLow << E << X;
        QTest::newRow("raised low limit: N-fail") << raiseLow << lamp::NFail;
        // Down moves to the high limit before the edit starts. From 110.0, 21 steps of 0.5 give
        // 99.5, just under the 100 ohm device.
        QList<int> lowerHigh{E, D, E};
        for (int n = 0; n < 21; ++n)
            lowerHigh << L;
        lowerHigh << E << X;
        QTest::newRow("lowered high limit: P-fail") << lowerHigh << lamp::PFail;
        QList<int> cancelled = raiseLow;
        // The list has 26 keys, so this replaces index 24, the Enter that would store the value.
        // The last Escape still leaves the menu. Writing to the copy leaves raiseLow as its row
        // received it.
        cancelled[cancelled.size() - 2] = X; // escape instead of enter: not stored
        QTest::newRow("cancelled edit: pass") << cancelled << lamp::Pass;
    }
    void limitsDecideTheVerdict()
    {
        QFETCH(QList<int>, keys);
        Instrument i({0.1, u"1.04"_s});
        for (int k : keys)
            i.press(Key(k));
        i.press(Key::Start);
        QVERIFY(i.running());
        // The macro keeps the event loop turning while it polls and goes on as soon as the run is
        // over; 20 seconds is just the ceiling.
        QTRY_VERIFY_WITH_TIMEOUT(!i.running(), 20000);
        QFETCH(int, lamp);
        // The local variable does not hide the namespace here, because a name before "::" is
        // looked up among namespaces and types only. The verdict lamp must be lit alone beside the
        // indication lamp.
        QCOMPARE(i.lcd().lamps, lamp::Indication | lamp);
    }

    void escapeAbortsARun()
    {
        // The long test time keeps the run from finishing by itself before Escape arrives.
        Instrument i({30, u"1.04"_s});
        i.press(Key::Start);
        i.press(Key::Escape);
        QVERIFY(!i.running());
        QCOMPARE(i.lcd().line1, QByteArray("Test aborted    "));
        QCOMPARE(i.lcd().lamps, lamp::Indication);
    }

    void bootShowsTheNewFirmware()
    {
        Instrument i({});
        // The fault comes first so that boot() has a fault lamp to put out; otherwise the lamp
        // check below would prove nothing.
        i.raiseFault({});
        i.boot(u"2.00"_s);
        // The literal is split because a hex escape takes in all hex digits that follow, and the
        // "C" would become part of it.
        QCOMPARE(i.lcd().line2, QByteArray("23.5\xDF"
                                           "C   Fw 2.00"));
        QCOMPARE(i.lcd().lamps, lamp::Indication);
    }

    void lineSettings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("normal");
        // Start bit, data bits, parity bit if there is one, and stop bits: 8N1 gives 1+8+0+1 = 10,
        // and 7E2 gives 1+7+1+2 = 11.
        QTest::addColumn<int>("bits");
        QTest::newRow("9600,N,8,1") << u"9600,N,8,1"_s << true << u"9600,N,8,1"_s << 10;
        QTest::newRow("lower case") << u"19200,e,7,2"_s << true << u"19200,E,7,2"_s << 11;
        QTest::newRow("baud only") << u"115200"_s << true << u"115200,N,8,1"_s << 10;
        QTest::newRow("bad parity") << u"9600,X,8,1"_s << false << QString() << 0;
        QTest::newRow("bad data bits") << u"9600,N,9,1"_s << false << QString() << 0;
        QTest::newRow("bad stop bits") << u"9600,N,8,3"_s << false << QString() << 0;
        QTest::newRow("not a number") << u"fast"_s << false << QString() << 0;
    }
    void lineSettings()
    {
        QFETCH(QString, text);
        const auto s = LineSettings::parse(text);
        QFETCH(bool, valid);
        QCOMPARE(bool(s), valid);
        // Refused rows carry filler in the last two columns, and reading through an empty optional
        // would be undefined.
        if (!s) return;
        QFETCH(QString, normal);
        QCOMPARE(s->toString(), normal);
        QFETCH(int, bits);
        QCOMPARE(s->bitsPerCharacter(), bits);
    }

    void onlyTheBaudIsComparedOnAPseudoTerminal()
    {
        const LineSettings own = *LineSettings::parse(u"9600,E,7,1"_s);
        const LineSettings client = *LineSettings::parse(u"9600,N,8,1"_s);
        // The third argument asks for the full comparison. Without it parity and data bits may
        // differ, as between 7E1 and 8N1 here, but the baud rate must still agree.
        QVERIFY(linesMatch(own, client, false));
        QVERIFY(!linesMatch(own, client, true));
        QVERIFY(!linesMatch(own, *LineSettings::parse(u"19200,E,7,1"_s), false));
    }

    void firmwareRecords_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("end");
        QTest::addColumn<QString>("version");
        QTest::newRow("S9") << QByteArray("S9030000FC") << true << QString();
        QTest::newRow("S8") << QByteArray("S804000000FB") << true << QString();
        QTest::newRow("Intel HEX end") << QByteArray(":00000001FF") << true << QString();
        QTest::newRow("S1 data") << QByteArray("S1130000285F245F2212226A000424290008237C2A")
                                 << false << QString();
        // S0 header carrying "TQV318 V1.15".
        QTest::newRow("S0 with a version")
            << QByteArray("S00F00005451563331382056312E3135C6") << false << u"1.15"_s;
        QTest::newRow("S0 without a version")
            << QByteArray("S00600004844521B") << false << QString();
        // The count field 0F promises 15 bytes and five follow, so no version may be taken from
        // it.
        QTest::newRow("S0 cut short") << QByteArray("S00F0000545156") << false << QString();
    }
    void firmwareRecords()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, end);
        QCOMPARE(firmware::isEndRecord(line), end);
        QFETCH(QString, version);
        QCOMPARE(firmware::headerVersion(line).value_or(QString()), version);
    }

    void nextVersion_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::newRow("1.04") << u"1.04"_s << u"1.05"_s;
        // The last group of digits is counted up as a number and keeps its width: 09 becomes 10.
        // In 2.9b it grows by a digit and the letter after it stays.
        QTest::newRow("1.09") << u"1.09"_s << u"1.10"_s;
        QTest::newRow("2.9b") << u"2.9b"_s << u"2.10b"_s;
        QTest::newRow("no digits") << u"beta"_s << u"beta.1"_s;
    }
    void nextVersion()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QCOMPARE(firmware::nextVersion(current), next);
    }

    void bannerEndsAtItsFirstLetterR()
    {
        // The panel reads the banner up to the first "r": that must close "Flash Loader".
        const QByteArray b = FlashLoader::BannerStart.toByteArray();
        // If there were no "r", indexOf() would give -1, left(0) would be empty and the check
        // would fail as it should.
        QVERIFY(b.left(b.indexOf('r') + 1).endsWith("Flash Loader"));
    }

    void controlLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("verb"); // -1: refused
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("number");
        QTest::newRow("nak-next") << u"nak-next"_s << int(ControlCommand::NakNext) << QByteArray()
                                  << 0;
        QTest::newRow("upper case, spaces")
            << u"  MUTE "_s << int(ControlCommand::Mute) << QByteArray() << 0;
        // A missing count means 8, whereas a count of 0 is refused two rows further on.
        QTest::newRow("garbage default")
            << u"garbage"_s << int(ControlCommand::Garbage) << QByteArray() << 8;
        QTest::newRow("garbage 40")
            << u"garbage 40"_s << int(ControlCommand::Garbage) << QByteArray() << 40;
        QTest::newRow("garbage 0") << u"garbage 0"_s << -1 << QByteArray() << 0;
        QTest::newRow("stray letter")
            << u"stray x"_s << int(ControlCommand::Stray) << QByteArray("x") << 0;
        QTest::newRow("stray hex")
            << u"stray 0x06"_s << int(ControlCommand::Stray) << QByteArray("\x06") << 0;
        QTest::newRow("stray NAK")
            << u"stray nak"_s << int(ControlCommand::Stray) << QByteArray("\x15") << 0;
        // The quotes let a space through as an argument, since blanks around a command are
        // dropped.
        QTest::newRow("stray quoted space")
            << u"stray ' '"_s << int(ControlCommand::Stray) << QByteArray(" ") << 0;
        QTest::newRow("stray double-quoted letter")
            << u"stray \"x\""_s << int(ControlCommand::Stray) << QByteArray("x") << 0;
        QTest::newRow("stray two letters") << u"stray xy"_s << -1 << QByteArray() << 0;
        QTest::newRow("stray nothing") << u"stray"_s << -1 << QByteArray() << 0;
        QTest::newRow("slow 250") << u"slow 250"_s << int(ControlCommand::Slow) << QByteArray()
                                  << 250;
        QTest::newRow("slow without a value") << u"slow"_s << -1 << QByteArray() << 0;
        // The text keeps its capitals and its inner space, although the verb itself is accepted in
        // either case.
        QTest::newRow("fault text")
            << u"fault Lid open"_s << int(ControlCommand::Fault) << QByteArray("Lid open") << 0;
        QTest::newRow("argument where none belongs") << u"mute now"_s << -1 << QByteArray() << 0;
        QTest::newRow("unknown") << u"explode"_s << -1 << QByteArray() << 0;
    }
    void controlLines()
    {
        QFETCH(QString, line);
        QFETCH(int, verb);
        const auto parsed = parseControlLine(line);
        const auto *c = std::get_if<ControlCommand>(&parsed);
        // A refusal is the other alternative of the variant, for which get_if gives null.
        QCOMPARE(c ? int(c->verb) : -1, verb);
        if (!c) return;
        QFETCH(QByteArray, bytes);
        QCOMPARE(c->bytes, bytes);
        QFETCH(int, number);
        QCOMPARE(c->number, number);
    }
};

// Runs under QCoreApplication, so no display is needed. The class is declared in this source file,
// which is why moc's output is included after it.
QTEST_GUILESS_MAIN(TestSimModel)
#include "tst_sim_model.moc"
