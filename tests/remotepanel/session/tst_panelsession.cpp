// The panel session against a scripted instrument on a pseudo-terminal: keys from a front end
// that sends press and release, front ends that come and go, and the link state that a failing
// port shows in the LCD's tooltip and in one line on standard error per change.

#include "../PanelTestKit.h"
#include "LcdSurface.h"
#include "PanelInstrument.h"
#include "PanelProgram.h"
#include "PtyPeer.h"
#include "SharedValues.h"
#include "TestClock.h"
#include "TtyHolder.h"

#include <QApplication>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using remotepanel::KeyRepeat;
using remotepanel::LinkState;
using remotepanel::PanelKey;
using remotepanel::PanelSession;
using paneltest::Home;
using paneltest::waitSteps;

namespace {

// What the category "remotepanel.link" writes, as the default handler would put it on stderr.
struct LinkLog
{
    LinkLog()
    {
        current = this;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context,
                                             const QString &text) {
            if (qstrcmp(context.category, "remotepanel.link") == 0) current->lines << text;
            current->previous(type, context, text);
        });
    }
    ~LinkLog() { qInstallMessageHandler(previous); }
    QStringList lines;
    QtMessageHandler previous = nullptr;
    static inline LinkLog *current = nullptr;
};

// A session with no front end but the test object: it ends when that goes.
struct Bench
{
    Bench() : peer(map, 1), instrument(peer)
    {
        session.attach(&frontEnd);
        session.start();
    }
    Home home;
    testsupport::PortMap map;
    testsupport::PtyPeer peer;
    PanelInstrument instrument;
    PanelSession session;
    QObject frontEnd;
};

} // namespace

class tst_PanelSession : public QObject
{
    Q_OBJECT
    // The bus object's fixed pauses (opening and closing the port) take no time.
    testsupport::TestClock m_clock;

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // Keys as a remote page sends them: a press, later a release; the session repeats the
    // navigation keys it is sent as held. Three tables, which run side by side.
    void heldNavigationKeysRepeat_data() { keyRows(Keys::HeldNavigation); }
    void heldNavigationKeysRepeat() { pressAndRelease(); }
    void commandKeysDoNotRepeat_data() { keyRows(Keys::Commands); }
    void commandKeysDoNotRepeat() { pressAndRelease(); }
    void keyboardKeysRepeatByTheSender_data() { keyRows(Keys::Keyboard); }
    void keyboardKeysRepeatByTheSender() { pressAndRelease(); }

    // Several front ends: the session lives while one is left, and ends with the last.
    void endsWithTheLastFrontEnd()
    {
        Bench b;
        QVERIFY(waitSteps(b.session, 1));
        QSignalSpy ended(&b.session, &PanelSession::ended);
        auto second = std::make_unique<QObject>();
        b.session.attach(second.get());
        b.session.attach(second.get());
        QCOMPARE(b.session.frontEndCount(), 2);
        b.session.detach(&b.frontEnd);
        QVERIFY(waitSteps(b.session, 2));
        QVERIFY(!b.session.hasEnded());
        QVERIFY(b.session.zelbus.PortOpen());
        b.session.pressKey(PanelKey::Start);
        second.reset(); // a front end that goes away without a word
        QTRY_VERIFY_WITH_TIMEOUT(b.session.hasEnded(), 5000);
        QCOMPARE(ended.count(), 1);
        QVERIFY(!b.session.zelbus.PortOpen());
        // The key still pending was sent first, as the Exit button always did.
        QCOMPARE(b.instrument.commands(), QList<QByteArray>{"01M106"});
        QCOMPARE(b.session.linkStatus().state, LinkState::Ended);
        b.session.pressKey(PanelKey::Reset);
        QVERIFY(!b.session.KeyPending);
    }

    // The window is a front end like any other: closing it (the window manager's close) ends
    // the session and closes the port.
    void closingTheWindowEndsTheSession()
    {
        Home home;
        testsupport::PortMap map;
        testsupport::PtyPeer peer(map, 1);
        PanelInstrument instrument(peer);
        remotepanel::PanelProgram program;
        QSignalSpy ended(&program.window(), &remotepanel::Form1::programEnded);
        program.start();
        QVERIFY(waitSteps(program.session(), 1));
        QVERIFY(program.session().zelbus.PortOpen());
        program.window().close();
        QTRY_VERIFY_WITH_TIMEOUT(program.session().hasEnded(), 5000);
        QCOMPARE(ended.count(), 1);
        QVERIFY(!program.session().zelbus.PortOpen());
        QCOMPARE(program.session().frontEndCount(), 0);
    }

    // A program may run one session after another (the benchmark does): the end of the first
    // does not end the next at its start.
    void aSecondSessionPolls()
    {
        Bench b;
        QVERIFY(waitSteps(b.session, 1));
        b.session.detach(&b.frontEnd);
        QTRY_VERIFY_WITH_TIMEOUT(b.session.hasEnded(), 5000);
        PanelSession next;
        QObject frontEnd;
        next.attach(&frontEnd);
        next.start();
        QVERIFY(waitSteps(next, 3));
        QVERIFY(!next.hasEnded());
        QCOMPARE(next.display().line1, QByteArray("TQV318  Ready"));
    }

    // The display is told when it changes, not at every read.
    void displayChangedOnlyOnChange()
    {
        Bench b;
        QSignalSpy changed(&b.session, &PanelSession::displayChanged);
        QTRY_COMPARE_WITH_TIMEOUT(b.instrument.count("01M100"), 2, 20000); // two full reads
        QCOMPARE(changed.count(), 1);
        QCOMPARE(b.session.display().line1, QByteArray("TQV318  Ready"));
        QVERIFY(!b.session.display().blank);
        b.instrument.line2 = "\"Menu  2/4\"";
        b.instrument.lamps = "8";
        b.instrument.changed = "1";
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
        const auto shown = changed.last().at(0).value<remotepanel::PanelDisplay>();
        QCOMPARE(shown.line2, QByteArray("Menu  2/4"));
        QVERIFY(shown.lit(remotepanel::PanelLamp::Pass));
        QCOMPARE(shown, b.session.display());
    }

    // A port that is not there, one that another program holds, and the port back: the LCD
    // stays blank, its tooltip names port, device, reason and cure, and each change is one line.
    void linkStateShownAndLoggedOnce()
    {
        Home home;
        LinkLog log;
        testsupport::PortMap map;
        remotepanel::PanelProgram program;
        PanelSession &session = program.session();
        remotepanel::Form1 &form = program.window();
        QSignalSpy states(&session, &PanelSession::linkStateChanged);
        form.Form_Load();

        // The state reached, then a good many steps in it (which add nothing to the log).
        const auto settle = [&](LinkState state) {
            return QTest::qWaitFor([&] { return session.linkStatus().state == state; }, 10000) &&
                   waitSteps(session, 20);
        };
        const auto shown = [&] {
            return form.picLCD()->toolTip() == session.linkStatus().sentence &&
                   form.picLCD()->line(0).isEmpty() && session.display().blank;
        };

        QVERIFY(settle(LinkState::PortMissing));
        QVERIFY2(session.linkStatus().sentence.startsWith(
                     QStringLiteral("COM1 is not in the serial device map (%1)").arg(map.dir())),
                 qPrintable(session.linkStatus().sentence));
        QVERIFY(shown());
        QCOMPARE(log.lines, QStringList{session.linkStatus().sentence});

        // Another program holds the device COM1 leads to.
        testsupport::PtyPeer peer(map, 2);
        PanelInstrument instrument(peer);
        auto holder = std::make_unique<testsupport::TtyHolder>(
            QStringList{QStringLiteral("--name"), QStringLiteral("minicom"),
                        QStringLiteral("--lock"), peer.slavePath()});
        QVERIFY2(holder->holds(), qPrintable(holder->reply()));
        QVERIFY(map.add(1, peer.slavePath()));
        QVERIFY(settle(LinkState::PortInUse));
        const QString inUse = QStringLiteral("COM1: %1 is in use by minicom (process %2")
                                  .arg(peer.slavePath())
                                  .arg(holder->pid());
        QVERIFY2(session.linkStatus().sentence.startsWith(inUse),
                 qPrintable(session.linkStatus().sentence));
        QVERIFY(session.linkStatus().sentence.endsWith(
            QStringLiteral("Close that program, or choose another port")));
        QCOMPARE(session.linkStatus().device, peer.slavePath());
        QCOMPARE(session.linkStatus().port, 1);
        QVERIFY(shown());
        QCOMPARE(log.lines.size(), 2);
        QCOMPARE(log.lines.last(), session.linkStatus().sentence);

        // The other program ends: the port is back, and so is the display.
        holder.reset();
        QVERIFY(settle(LinkState::Online));
        QCOMPARE(session.display().line1, QByteArray("TQV318  Ready"));
        QCOMPARE(form.picLCD()->line(0), QByteArray("TQV318  Ready"));
        QCOMPARE(form.picLCD()->toolTip(),
                 QStringLiteral("COM1 (%1): the instrument answers").arg(peer.slavePath()));
        QCOMPARE(log.lines.size(), 3);
        QCOMPARE(log.lines.last(), form.picLCD()->toolTip());

        // The instrument stops answering: nothing can come, so its time-outs run out at once.
        instrument.mute = m_clock.skipWaits = true;
        const auto realWaits = qScopeGuard([this] { m_clock.skipWaits = false; });
        QVERIFY(settle(LinkState::NoAnswer));
        QVERIFY(session.linkStatus().sentence.startsWith(
            QStringLiteral("COM1 (%1): the instrument does not answer").arg(peer.slavePath())));
        QVERIFY(shown());
        QCOMPARE(log.lines.size(), 4);
        QVERIFY(states.count() >= 4);
    }

    // A start that finds the instrument answering is no news: nothing on standard error.
    void quietStart()
    {
        LinkLog log;
        Bench b;
        QTRY_COMPARE_WITH_TIMEOUT(b.session.linkStatus().state, LinkState::Online, 10000);
        QVERIFY(waitSteps(b.session, 5));
        QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.join(u'\n')));
    }

private:
    enum class Keys { HeldNavigation, Commands, Keyboard };
    static void keyRows(Keys keys)
    {
        QTest::addColumn<PanelKey>("key");
        QTest::addColumn<KeyRepeat>("repeat");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("repeats");
        QTest::addColumn<QList<QByteArray>>("afterRelease");
        using L = QList<QByteArray>;
        switch (keys) {
        case Keys::HeldNavigation:
            QTest::newRow("Up held") << PanelKey::Up << KeyRepeat::BySession
                                     << QByteArray("01M102") << true << L{};
            QTest::newRow("Down held") << PanelKey::Down << KeyRepeat::BySession
                                       << QByteArray("01M103") << true << L{};
            QTest::newRow("Left held owes a release")
                << PanelKey::Left << KeyRepeat::BySession << QByteArray("01M104") << true
                << L{"01M109"};
            QTest::newRow("Right held") << PanelKey::Right << KeyRepeat::BySession
                                        << QByteArray("01M105") << true << L{};
            break;
        case Keys::Commands:
            QTest::newRow("Escape") << PanelKey::Escape << KeyRepeat::BySession
                                    << QByteArray("01M108") << false << L{"01M109"};
            QTest::newRow("Enter") << PanelKey::Enter << KeyRepeat::BySession
                                   << QByteArray("01M101") << false << L{};
            QTest::newRow("Start") << PanelKey::Start << KeyRepeat::BySession
                                   << QByteArray("01M106") << false << L{};
            QTest::newRow("Reset") << PanelKey::Reset << KeyRepeat::BySession
                                   << QByteArray("01M107") << false << L{};
            QTest::newRow("Service") << PanelKey::Service << KeyRepeat::BySession
                                     << QByteArray("01M100") << false << L{};
            break;
        case Keys::Keyboard:
            QTest::newRow("keyboard Up: its own repeat")
                << PanelKey::Up << KeyRepeat::BySender << QByteArray("01M102") << false << L{};
            QTest::newRow("keyboard Left") << PanelKey::Left << KeyRepeat::BySender
                                           << QByteArray("01M104") << false << L{"01M109"};
            break;
        }
    }

    void pressAndRelease()
    {
        QFETCH(PanelKey, key);
        QFETCH(KeyRepeat, repeat);
        QFETCH(QByteArray, command);
        QFETCH(bool, repeats);
        QFETCH(QList<QByteArray>, afterRelease);
        Bench b;
        QVERIFY(waitSteps(b.session, 1));
        QSignalSpy sent(&b.session, &PanelSession::commandSent);
        b.session.pressKey(key, repeat);
        QVERIFY(waitSteps(b.session, 1));
        QCOMPARE(b.instrument.commands(), QList<QByteArray>{command});
        QCOMPARE(sent.count(), 1);
        // Past the first repeat (350 ms) and a few more: steps of at least 25 ms each.
        QVERIFY(waitSteps(b.session, 24));
        QCOMPARE(b.instrument.commands().count(command) > 1, repeats);
        b.session.releaseKey(key, repeat);
        QVERIFY(waitSteps(b.session, 3));
        const qsizetype released = b.instrument.commands().size();
        QVERIFY(waitSteps(b.session, 20));
        QCOMPARE(b.instrument.commands().size(), released); // the repeat has stopped
        // What the release sent, after a repeat that was due as it came.
        QList<QByteArray> after = b.instrument.commands();
        while (!after.isEmpty() && after.first() == command)
            after.removeFirst();
        QCOMPARE(after, afterRelease);
        QVERIFY(!b.session.tmrMouseRepeat().isActive());
    }
};

QTEST_MAIN(tst_PanelSession)
#include "tst_panelsession.moc"
