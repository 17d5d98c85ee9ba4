// The real panel window under the offscreen platform, against a scripted instrument on a
// pseudo-terminal, in a temporary settings home.

#include "../PanelTestKit.h"
#include "ArtPicture.h"
#include "PanelProgram.h"
#include "LcdSurface.h"
#include "MyButton.h"
#include "PanelInstrument.h"
#include "PtyPeer.h"
#include "SharedValues.h"
#include "StoredSettings.h"
#include "TestClock.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace buslink;
using remotepanel::Form1;
using remotepanel::MyButton;
using paneltest::waitSteps;

namespace {

// The scripted instrument as COM1, and the panel window on it once load() has run.
struct Bench
{
    Bench() : peer(map, 1), instrument(peer) {}
    // The window, loaded: it has opened the port and polls.
    Form1 &load()
    {
        program = std::make_unique<remotepanel::PanelProgram>();
        program->window().Form_Load();
        return program->window();
    }
    paneltest::Home home;
    testsupport::PortMap map;
    testsupport::PtyPeer peer;
    PanelInstrument instrument;
    std::unique_ptr<remotepanel::PanelProgram> program;
};

QPoint centre(QWidget *w)
{
    return w->rect().center();
}

} // namespace

class tst_Form1 : public QObject
{
    Q_OBJECT
    // The bus object's fixed pauses (opening and closing the port) take no time.
    testsupport::TestClock m_clock;

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void firstAnsweredEnquiryReadsTheDisplay()
    {
        Bench b;
        Form1 &form = b.load();
        QVERIFY(waitSteps(form, 1));
        QCOMPARE(b.instrument.blocks.size() >= 2, true);
        QCOMPARE(b.instrument.blocks[0].text, QByteArray("01M101"));
        QCOMPARE(b.instrument.blocks[1].text, QByteArray("01M100"));
        QCOMPARE(form.session().display().line1, QByteArray("TQV318  Ready"));
        QCOMPARE(form.session().display().line2, QByteArray("Menu  1/4"));
        QVERIFY(form.session().DisplayValid);
        QCOMPARE(form.picLCD()->line(0), QByteArray("TQV318  Ready"));
    }

    // With no change indicated the display is read every 25th step.
    void countdownOfTwentyFiveSteps()
    {
        Bench b;
        b.load();
        QTRY_COMPARE_WITH_TIMEOUT(b.instrument.count("01M100"), 2, 20000);
        int between = 0;
        int reads = 0;
        for (const auto &blk : b.instrument.blocks) {
            if (blk.text == "01M100" && ++reads == 2) break;
            if (reads == 1 && blk.text == "01M101") ++between;
        }
        QCOMPARE(between, 25);
    }

    void changeIndicationReadsInTheSameStepAndRestartsTheCountdown()
    {
        Bench b;
        Form1 &form = b.load();
        QVERIFY(waitSteps(form, 3));
        b.instrument.changed = "1";
        b.instrument.line1 = "\"Changed\"";
        QVERIFY(waitSteps(form, 1));
        b.instrument.changed = "0";
        QVERIFY(waitSteps(form, 1));
        QCOMPARE(form.session().display().line1, QByteArray("Changed"));
        QCOMPARE(form.session().RefreshCountdown, int16_t(24));
        // Each "a" = 1 answer was followed by a display read before the next change enquiry.
        const auto &blocks = b.instrument.blocks;
        for (qsizetype i = 0; i + 1 < blocks.size(); ++i)
            if (blocks[i].text == "01M101" && i > 1 && blocks[i + 1].text == "01M100") return;
        QFAIL("no display read right after the change");
    }

    // Every pass of a wait pauses 5 ms, the one that sees the read end included: an instrument on
    // a half-duplex line gets that gap after its answer before the panel's next block.
    void nextBlockWaitsFiveMsAfterAnAnswer()
    {
        Bench b;
        b.instrument.changed = "1"; // every step reads the display right after the change enquiry
        const testsupport::RealPauses realPauses(m_clock); // the gap is a pause of the wait
        Form1 &form = b.load();
        QVERIFY(waitSteps(form, 1));
        QTest::keyPress(&form, Qt::Key_Down); // a command, its acknowledgement, then the enquiry
        QVERIFY(waitSteps(form, 3));
        const auto &blocks = b.instrument.blocks;
        QVERIFY(blocks.size() >= 7);
        QVERIFY(b.instrument.commands().contains("01M103"));
        for (qsizetype i = 0; i + 1 < blocks.size(); ++i) {
            QVERIFY(blocks[i].answered > 0);
            const qint64 gap = blocks[i + 1].arrived - blocks[i].answered;
            QVERIFY2(gap >= 5'000'000, qPrintable(QStringLiteral("%1 after the answer to %2: %3 us")
                                                      .arg(QString::fromLatin1(blocks[i + 1].text),
                                                           QString::fromLatin1(blocks[i].text))
                                                      .arg(gap / 1000)));
        }
    }

    // A display of another format blanks what a 2x16 one left, all lamps but bit 0.
    void otherFormatBlanksAllButBitZero()
    {
        Bench b;
        b.instrument.lamps = "29";
        Form1 &form = b.load();
        QVERIFY(waitSteps(form, 1));
        QCOMPARE(form.session().display().lamps, int16_t(0x1D));
        QVERIFY(!form.session().display().line1.isEmpty());
        b.instrument.format = "\"1x20\"";
        b.instrument.changed = "1";
        QVERIFY(waitSteps(form, 1));
        QVERIFY(!form.session().DisplayValid);
        QVERIFY(form.session().display().line1.isEmpty());
        QVERIFY(form.session().display().line2.isEmpty());
        QVERIFY(form.session().display().blank);
        QCOMPARE(form.session().display().lamps, int16_t(1));
        QVERIFY(form.picLCD()->line(0).isEmpty());
        QVERIFY(form.faultSymbol()->isVisible());
        QVERIFY(!form.lampPicture(0, 1)->isVisible());
    }

    void badItemsTakeTheFailurePath_data()
    {
        QTest::addColumn<QByteArray>("changeReply");
        QTest::addColumn<QByteArray>("displayReply");
        QTest::newRow("a missing") << QByteArray("b5") << QByteArray();
        QTest::newRow("a not a number") << QByteArray("a\"x\"") << QByteArray();
        QTest::newRow("e not a number") << QByteArray() << QByteArray("b\"2x16\"c\"x\"d\"y\"e-");
        QTest::newRow("e too large") << QByteArray() << QByteArray("b\"2x16\"c\"x\"d\"y\"e70000");
    }

    void badItemsTakeTheFailurePath()
    {
        QFETCH(QByteArray, changeReply);
        QFETCH(QByteArray, displayReply);
        Bench b;
        Form1 &form = b.load();
        QVERIFY(waitSteps(form, 2));
        QVERIFY(!form.session().display().line1.isEmpty());
        // What each step leaves, seen as it ends; the first bad step puts the replies right.
        struct After
        {
            bool open;
            QByteArray line;
            int16_t countdown;
        };
        QList<After> steps;
        connect(&form.session(), &remotepanel::PanelSession::pollStepDone, this, [&] {
            steps.append({form.session().zelbus.PortOpen(), form.session().display().line1, form.session().RefreshCountdown});
            b.instrument.changeReply = QByteArray();
            b.instrument.displayReply = QByteArray();
        });
        b.instrument.changeReply = changeReply;
        b.instrument.displayReply = displayReply;
        b.instrument.changed = "1";
        QTRY_VERIFY_WITH_TIMEOUT(steps.size() >= 2, 10000);
        QVERIFY(!steps[0].open); // not a time-out: closed for the next step to reopen
        QVERIFY(steps[0].line.isEmpty());
        QCOMPARE(steps[0].countdown, int16_t(0));
        QCOMPARE(form.session().TimeoutCount, int16_t(0));
        QVERIFY(steps[1].open);
        QCOMPARE(steps[1].line, QByteArray("TQV318  Ready"));
    }

    // Time-outs count toward the probe across successful steps; the fifth runs it.
    void timeoutsCountedToFive()
    {
        Bench b;
        Form1 &form = b.load();
        QVERIFY(waitSteps(form, 1));
        // While the instrument is mute nothing can come: its time-outs run out at once.
        b.instrument.mute = m_clock.skipWaits = true;
        QVERIFY(waitSteps(form, 3));
        QCOMPARE(form.session().TimeoutCount, int16_t(3));
        QVERIFY(form.session().display().line1.isEmpty());
        QVERIFY(form.session().zelbus.PortOpen()); // a time-out keeps the port open
        b.instrument.mute = m_clock.skipWaits = false;
        QVERIFY(waitSteps(form, 2));
        QCOMPARE(form.session().TimeoutCount, int16_t(3));
        QVERIFY(!form.session().display().line1.isEmpty()); // read again at once after the failures
        b.instrument.mute = m_clock.skipWaits = true;
        QVERIFY(waitSteps(form, 1));
        QCOMPARE(form.session().TimeoutCount, int16_t(4));
        QVERIFY(waitSteps(form, 1));
        m_clock.skipWaits = false;
        QCOMPARE(form.session().TimeoutCount, int16_t(0));
        QVERIFY(form.session().zelbus.PortOpen()); // the probe ends with the link configured again
    }

    void portThatVanishesAndComesBack()
    {
        paneltest::Home home;
        testsupport::PortMap map;
        auto peer = std::make_unique<testsupport::PtyPeer>(map, 1);
        auto instrument = std::make_unique<PanelInstrument>(*peer);
        remotepanel::PanelProgram program;
        remotepanel::Form1 &form = program.window();
        form.Form_Load();
        QVERIFY(waitSteps(form, 1));
        QVERIFY(!form.session().display().line1.isEmpty());
        instrument.reset();
        peer.reset();
        QVERIFY(waitSteps(form, 2));
        QVERIFY(form.session().display().line1.isEmpty());
        QVERIFY(!form.session().zelbus.PortOpen());
        peer = std::make_unique<testsupport::PtyPeer>(map, 1);
        instrument = std::make_unique<PanelInstrument>(*peer);
        QTRY_COMPARE_WITH_TIMEOUT(form.session().display().line1, QByteArray("TQV318  Ready"), 10000);
        QVERIFY(form.session().zelbus.PortOpen());
        QCOMPARE(peer->opens(), 1); // one replug, one open
    }

    void keysAndButtons_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<QByteArray>>("sent");
        using L = QList<QByteArray>;
        QTest::newRow("Return") << "key Return" << L{"01M101"};
        QTest::newRow("keypad Enter") << "key Enter" << L{"01M101"};
        QTest::newRow("Escape down") << "key Escape" << L{"01M108"};
        QTest::newRow("Left down") << "key Left" << L{"01M104"};
        QTest::newRow("Up") << "key Up" << L{"01M102"};
        QTest::newRow("Up Shift Ctrl") << "key Up 3" << L{"01M100"};
        QTest::newRow("Up Shift Ctrl Alt") << "key Up 7" << L{"01M102"};
        QTest::newRow("Up Shift") << "key Up 1" << L{"01M102"};
        QTest::newRow("Right") << "key Right" << L{"01M105"};
        QTest::newRow("Down") << "key Down" << L{"01M103"};
        QTest::newRow("Home") << "key Home" << L{"01M106"};
        QTest::newRow("End") << "key End" << L{"01M107"};
        QTest::newRow("F5") << "key F5" << L{};
        QTest::newRow("letter") << "key A" << L{};
        QTest::newRow("Left up") << "keyup Left" << L{"01M109"};
        QTest::newRow("Escape up") << "keyup Escape" << L{"01M109"};
        QTest::newRow("Enter button") << "click btnEnter" << L{"01M101"};
        QTest::newRow("Start") << "click btnStart" << L{"01M106"};
        QTest::newRow("Reset") << "click btnReset" << L{"01M107"};
        QTest::newRow("Escape press") << "press btnEscape" << L{"01M108"};
        QTest::newRow("Escape click") << "click btnEscape" << L{"01M109"};
        QTest::newRow("up button") << "click btnNav(0)" << L{"01M102"};
        QTest::newRow("down button") << "click btnNav(1)" << L{"01M103"};
        QTest::newRow("left button owes a release") << "click btnNav(2)" << L{"01M104", "01M109"};
        QTest::newRow("right button") << "click btnNav(3)" << L{"01M105"};
        QTest::newRow("up Shift Ctrl press and release") << "click btnNav(0) 3" << L{"01M102"};
        QTest::newRow("two keys: the later") << "key Down,key Right" << L{"01M105"};
    }

    void keysAndButtons()
    {
        QFETCH(QString, action);
        QFETCH(QList<QByteArray>, sent);
        Bench b;
        Form1 &form = b.load();
        QVERIFY(waitSteps(form, 1));
        const qsizetype before = b.instrument.commands().size();
        for (const QString &one : action.split(QLatin1Char(','))) {
            const QStringList words = one.split(QLatin1Char(' '));
            Qt::KeyboardModifiers mods;
            const int bits = words.value(2).toInt();
            if (bits & 1) mods |= Qt::ShiftModifier;
            if (bits & 2) mods |= Qt::ControlModifier;
            if (bits & 4) mods |= Qt::AltModifier;
            static const QHash<QString, Qt::Key> keys{{QStringLiteral("Return"), Qt::Key_Return},
                                                      {QStringLiteral("Enter"), Qt::Key_Enter},
                                                      {QStringLiteral("Escape"), Qt::Key_Escape},
                                                      {QStringLiteral("Left"), Qt::Key_Left},
                                                      {QStringLiteral("Up"), Qt::Key_Up},
                                                      {QStringLiteral("Right"), Qt::Key_Right},
                                                      {QStringLiteral("Down"), Qt::Key_Down},
                                                      {QStringLiteral("Home"), Qt::Key_Home},
                                                      {QStringLiteral("End"), Qt::Key_End},
                                                      {QStringLiteral("F5"), Qt::Key_F5},
                                                      {QStringLiteral("A"), Qt::Key_A}};
            if (words[0] == QLatin1String("key")) {
                QTest::keyPress(&form, keys.value(words[1]), mods);
            } else if (words[0] == QLatin1String("keyup")) {
                QTest::keyRelease(&form, keys.value(words[1]), mods);
            } else {
                MyButton *button = form.button(words[1]);
                QVERIFY2(button, qPrintable(words[1]));
                if (words[0] == QLatin1String("press"))
                    QTest::mousePress(button, Qt::LeftButton, mods, centre(button));
                else
                    QTest::mouseClick(button, Qt::LeftButton, mods, centre(button));
            }
        }
        QVERIFY(waitSteps(form, 3));
        QCOMPARE(b.instrument.commands().mid(before), sent);
    }

    // A held navigation button repeats from about 350 ms on, at most once a step.
    void heldButtonRepeats()
    {
        Bench b;
        Form1 &form = b.load();
        QVERIFY(waitSteps(form, 1));
        MyButton *down = form.button(QStringLiteral("btnNav(1)"));
        QTest::mousePress(down, Qt::LeftButton, {}, centre(down));
        QVERIFY(waitSteps(form, 2));
        QCOMPARE(b.instrument.count("01M103"), 1); // no repeat before the delay has run
        QTRY_VERIFY_WITH_TIMEOUT(b.instrument.count("01M103") >= 3, 5000);
        QTest::mouseRelease(down, Qt::LeftButton, {}, centre(down));
        QVERIFY(waitSteps(form, 1));
        const int held = b.instrument.count("01M103");
        QVERIFY(waitSteps(form, 4));
        QCOMPARE(b.instrument.count("01M103"), held);
        QVERIFY(!form.session().tmrMouseRepeat().isActive());
    }

    // Exit during a wait: the wait ends at once and the program ends in that step.
    void quitDuringAWait()
    {
        Bench b;
        Form1 &form = b.load();
        QVERIFY(waitSteps(form, 1));
        b.instrument.mute = true;
        connect(&b.instrument, &PanelInstrument::blockReceived, this,
                [](const PanelInstrument::Block &blk) {
                    if (!blk.enquiry) shared().QuitRequested = true;
                });
        QTest::keyPress(&form, Qt::Key_Home);
        QSignalSpy ended(&form, &Form1::programEnded);
        QTRY_VERIFY_WITH_TIMEOUT(form.ended(), 5000);
        QCOMPARE(ended.count(), 1);
        QVERIFY(!form.session().zelbus.PortOpen());
        QVERIFY(!form.isVisible());
        QCOMPARE(b.instrument.commands(), QList<QByteArray>{"01M106"});
    }

    void settingsOnAFirstRun()
    {
        Bench b;
        Form1 &form = b.load();
        const SharedValues &v = shared();
        QCOMPARE(v.DeviceId, int16_t(1));
        QCOMPARE(v.PortNumber, int16_t(1));
        QCOMPARE(v.BaudIndex, int16_t(3));
        QCOMPARE(v.ParityIndex, int16_t(0));
        QCOMPARE(form.session().zelbus.BaudRate(), bd_9600);
        QCOMPARE(form.session().zelbus.DataBits(), db_8);
        QCOMPARE(form.session().zelbus.Parity(), pa_None);
        QCOMPARE(form.session().zelbus.Timeout(), 300);
        QVERIFY(form.session().zelbus.StripQuotes());
        QVERIFY(form.session().zelbus.PortOpen());
        QCOMPARE(b.peer.lineSettings().baud, 9600);
    }

    void storedSettingsAreReadAndWritten()
    {
        Bench b;
        const QString app = StoredSettings::SettingsApp;
        const QString sec = StoredSettings::SettingsSection;
        StoredSettings::SaveSetting(app, sec, QStringLiteral("BaudRate"), QStringLiteral("7"));
        StoredSettings::SaveSetting(app, sec, QStringLiteral("Parity"), QStringLiteral("5"));
        StoredSettings::SaveSetting(app, sec, QStringLiteral("ID"), QStringLiteral("7"));
        Form1 &form = b.load();
        QCOMPARE(shared().DeviceId, int16_t(7));
        QCOMPARE(form.session().zelbus.BaudRate(), bd_115200);
        QCOMPARE(form.session().zelbus.DataBits(), db_8); // index 5: left as the object had them
        QCOMPARE(form.session().zelbus.Parity(), pa_None);
        QCOMPARE(b.peer.lineSettings().baud, 115200);
        QVERIFY(waitSteps(form, 1));
        for (const auto &blk : b.instrument.blocks)
            QVERIFY(blk.text.startsWith("01")); // the ID never enters the address

        shared().PortNumber = 12;
        StoredSettings::WriteLinkSettings();
        QFile file(StoredSettings::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(text.contains("[Settings]"), text.constData());
        QVERIFY2(text.contains("Port=12"), text.constData());
        QVERIFY2(text.contains("ID=7"), text.constData());
        QVERIFY2(text.contains("Parity=5"), text.constData());
    }

    void lampsByBits_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QList<bool>>(
            "lit"); // N-fail, Pass, P-fail, Fault lit, Fault unlit, symbol
        using L = QList<bool>;
        QTest::newRow("0") << 0 << L{false, false, false, false, false, false};
        QTest::newRow("bit 1 alone") << 2 << L{false, false, false, false, false, false};
        QTest::newRow("3") << 3 << L{false, false, false, true, true, true};
        QTest::newRow("0x1D") << 0x1D << L{true, true, true, false, true, true};
        QTest::newRow("-1") << -1 << L{true, true, true, true, true, true};
    }

    void lampsByBits()
    {
        QFETCH(int, bits);
        QFETCH(QList<bool>, lit);
        Bench b;
        b.instrument.mute = true;
        Form1 &form = b.load();
        form.setDisplay({QByteArray(), QByteArray(), int16_t(bits), true});
        QCOMPARE(form.lampPicture(0, 1)->isVisible(), lit[0]);
        QCOMPARE(form.lampPicture(1, 1)->isVisible(), lit[1]);
        QCOMPARE(form.lampPicture(2, 1)->isVisible(), lit[2]);
        QCOMPARE(form.lampPicture(3, 1)->isVisible(), lit[3]);
        QCOMPARE(form.lampPicture(3, 0)->isVisible(), lit[4]);
        QCOMPARE(form.faultSymbol()->isVisible(), lit[5]);
        for (int w = 0; w < 3; ++w)
            QVERIFY(form.lampPicture(w, 0)->isVisible());
        // A lit picture lies exactly on its unlit one.
        for (int w = 0; w < 4; ++w)
            QCOMPARE(form.lampPicture(w, 1)->geometry(), form.lampPicture(w, 0)->geometry());
    }

    // What the window shows, read back from a grab of it.
    void lcdReadBackFromAGrab()
    {
        Bench b;
        b.instrument.mute = true;
        Form1 &form = b.load();
        form.setDisplay({"ABCDEFGHIJKLMNOPQRST", "12345", 0, false});
        const QImage shot = form.grab().toImage();
        const QPoint lcd = form.picLCD()->mapTo(&form, QPoint(0, 0));
        QCOMPARE(QColor(shot.pixel(lcd + QPoint(2, 2))).rgb(), QColor(0, 0, 255).rgb());
        QCOMPARE(QColor(shot.pixel(QPoint(3, 340))).rgb() & 0xffffff, 0xece9d8u);
        const auto lit = [&](int line, int cell) {
            const QRect r = remotepanel::LcdSurface::cellRect(line, cell).toAlignedRect();
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (QColor(shot.pixel(lcd + QPoint(x, y))).lightness() > 200) return true;
            return false;
        };
        QVERIFY(lit(0, 0));
        QVERIFY(lit(0, 15));
        QVERIFY(lit(1, 4));
        QVERIFY(!lit(1, 5));
        // Nothing is drawn past the sixteenth cell.
        const QRect last = remotepanel::LcdSurface::cellRect(0, 15).toAlignedRect();
        for (int x = last.right() + 3; x < 341; ++x)
            QVERIFY(QColor(shot.pixel(lcd + QPoint(x, last.center().y()))).lightness() < 200);
    }
};

QTEST_MAIN(tst_Form1)
#include "tst_form1.moc"
