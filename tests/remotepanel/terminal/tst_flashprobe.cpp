// The panel's flash-loader probe with the real windows under the offscreen platform: five
// time-outs against tqv318-sim in its loader hand the line to the terminal; Done brings the panel
// back where the terminal was and polling goes on; the close box ends the program; answers that
// are not the loader's leave the panel polling.

#include "TestClock.h"
#include "../PanelTestKit.h"
#include "PanelProgram.h"
#include "MyButton.h"
#include "SimFixture.h"
#include "TerminalFixture.h"
#include "frmTerminal.h"

#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace terminaltest;
using remotepanel::Form1;
using remotepanel::frmTerminal;
using paneltest::click;

namespace {

struct SimBench
{
    explicit SimBench(const QStringList &arguments) : sim(arguments)
    {
        started = sim.start();
        previousPorts = qgetenv("BUSLINK_PORTS_DIR");
        qputenv("BUSLINK_PORTS_DIR", QFile::encodeName(sim.portsDir() + QStringLiteral("/ports")));
    }
    ~SimBench()
    {
        delete terminal;
        qputenv("BUSLINK_PORTS_DIR", previousPorts);
    }
    // A terminal over a shown panel, loaded and waiting once the loader runs at its speed;
    // null when it does not get there.
    frmTerminal *openTerminal()
    {
        panel.show();
        terminal = new frmTerminal(&panel);
        terminal->Form_Load();
        const bool ready = QTest::qWaitFor(
            [this] { return terminal->statusText(3) == QStringLiteral(" Com1:115200,n,8,1"); },
            5000);
        return ready ? terminal : nullptr;
    }
    Home home;
    SimProcess sim;
    bool started = false;
    QByteArray previousPorts;
    Dialogs dialogs;
    QWidget panel;
    frmTerminal *terminal = nullptr;
};

frmTerminal *shownTerminal(Form1 &form)
{
    auto *t = form.findChild<frmTerminal *>();
    return t && t->isVisible() ? t : nullptr;
}

} // namespace

class tst_FlashProbe : public QObject
{
    Q_OBJECT
    // The bus object's fixed pauses (opening and closing the port) take no time.
    testsupport::TestClock m_clock;

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setApplicationDisplayName(QStringLiteral("TQV318 User Interface"));
    }

    void loaderFoundThenDoneBringsThePanelBack()
    {
        SimBench b({QStringLiteral("--loader")});
        QVERIFY(b.started);
        remotepanel::PanelProgram program;
        remotepanel::Form1 &form = program.window();
        form.Form_Load();
        frmTerminal *terminal = nullptr;
        bool panelHidden = false, portClosed = false, active = false;
        QString loaderState;
        Script s;
        s.at(
             QStringLiteral("the terminal in Quick Flash"),
             [&] {
                 terminal = shownTerminal(form);
                 return terminal && terminal->Option1(1)->isChecked() &&
                        terminal->statusText(3) == QStringLiteral(" Com1:115200,n,8,1");
             },
             [&] {
                 panelHidden = !form.isVisible();
                 portClosed = !form.session().zelbus.PortOpen();
                 active = shared().FlashTerminalActive;
                 terminal->move(150, 120);
             })
            // The loader takes its working speed once it sees the terminal's: a moment later.
            .at(QStringLiteral("the loader in Quick Flash"), [&] {
                loaderState = b.sim.control(QStringLiteral("status"));
                return loaderState.contains(QStringLiteral("loader=quick-flash"));
            }, {}, 5000)
            .at(
                QStringLiteral("the move"), [&] { return terminal->pos() == QPoint(150, 120); },
                [&] {
                    b.sim.control(QStringLiteral("instrument"));
                    click(terminal->cmdExit());
                });
        s.start();
        QTRY_VERIFY_WITH_TIMEOUT(s.done(), 30000);
        QVERIFY2(s.failure().isEmpty(), qPrintable(s.failure()));
        QVERIFY(panelHidden);
        QVERIFY(portClosed);
        QVERIFY(active);
        QVERIFY2(loaderState.contains(QStringLiteral("loader=quick-flash")),
                 qPrintable(loaderState));
        QTRY_VERIFY_WITH_TIMEOUT(form.isVisible(), 5000);
        QVERIFY(!shared().FlashTerminalActive);
        QVERIFY(!shared().QuitRequested);
        QCOMPARE(form.pos(), QPoint(150, 120));
        // Polling again at the stored settings, with a display read.
        QTRY_VERIFY_WITH_TIMEOUT(form.session().display().line1.startsWith("TQV318"), 10000);
        QCOMPARE(form.session().zelbus.Protocol(), buslink::pc_Zelbus);
        QVERIFY(b.dialogs.messages.isEmpty());
    }

    // Started with --port 1 while the store says COM5: the loader found on COM1 is the one the
    // terminal wakes, and the stored port stays as it was.
    void sessionPortIsTheTerminalsPort()
    {
        SimBench b({QStringLiteral("--loader")});
        QVERIFY(b.started);
        using namespace StoredSettings;
        SaveSetting(SettingsApp, SettingsSection, QStringLiteral("Port"), QStringLiteral("5"));
        SetSessionPort(1);
        const auto restore = qScopeGuard([] { SetSessionPort(0); });
        remotepanel::PanelProgram program;
        remotepanel::Form1 &form = program.window();
        QSignalSpy ended(&form, &Form1::programEnded);
        form.Form_Load();
        QString port, loaderState;
        Script s;
        s.at(
            QStringLiteral("the terminal in Quick Flash"),
            [&] {
                frmTerminal *t = shownTerminal(form);
                return t && t->Option1(1)->isChecked() && !t->statusText(3).isEmpty();
            },
            [&] { port = shownTerminal(form)->statusText(3); })
            .at(QStringLiteral("the loader in Quick Flash"), [&] {
                loaderState = b.sim.control(QStringLiteral("status"));
                return loaderState.contains(QStringLiteral("loader=quick-flash"));
            }, [&] { shownTerminal(form)->close(); }, 5000);
        // A terminal that never gets there is closed, so that the probe's loop hands back.
        QTimer giveUp;
        connect(&giveUp, &QTimer::timeout, this, [&] {
            if (!s.failure().isEmpty() && shownTerminal(form)) shownTerminal(form)->close();
        });
        giveUp.start(50);
        s.start();
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 30000);
        QVERIFY2(s.failure().isEmpty(), qPrintable(s.failure()));
        QCOMPARE(port, QStringLiteral(" Com1:115200,n,8,1"));
        QVERIFY2(loaderState.contains(QStringLiteral("loader=quick-flash")),
                 qPrintable(loaderState));
        QVERIFY(b.dialogs.messages.isEmpty());
        QCOMPARE(GetSetting(SettingsApp, SettingsSection, QStringLiteral("Port"), {}),
                 QStringLiteral("5"));
    }

    // Quick Flash, then Flash Update soon after, against the simulator's loader: whatever the
    // gap, the loader ends in Flash Update, at the speed the terminal's port runs at, and nothing
    // is said about the first. (The other way round, what the loader says at 19200 while the
    // terminal already runs Quick Flash at 115200 may start the Quick Flash fallback, as it
    // should: the scripted loader of tst_terminal covers that direction.)
    void lastModeChoiceWinsAgainstTheLoader_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("delayMs");
        for (int delay : {0, 10, 30, 50, 75, 100, 150})
            QTest::addRow("Quick Flash, then Flash Update %d ms later", delay) << 1 << delay;
    }

    void lastModeChoiceWinsAgainstTheLoader()
    {
        QFETCH(int, first);
        QFETCH(int, delayMs);
        const int second = 1 - first;
        SimBench b({QStringLiteral("--loader")});
        QVERIFY(b.started);
        frmTerminal *t = b.openTerminal();
        QVERIFY(t);
        // The load's start: a wake-up, two escapes and a carriage return.
        QVERIFY(b.sim.waitReceived(4));
        QVERIFY(b.sim.waitForStatus(QStringLiteral("loader=quick-flash")));
        bool chosen = false;
        QTimer::singleShot(delayMs, t, [&] {
            click(t->Option1(second));
            chosen = true;
        });
        click(t->Option1(first));
        QVERIFY(QTest::qWaitFor([&] { return chosen; }, 5000));
        // Two more starts, each run whole, the last choice last.
        QVERIFY(b.sim.waitReceived(4 + 8));
        const QString loader =
            second == 0 ? QStringLiteral("flash-update") : QStringLiteral("quick-flash");
        const QString speed = second == 0 ? QStringLiteral("19200") : QStringLiteral("115200");
        QVERIFY(b.sim.waitForStatus(QStringLiteral("loader=") + loader));
        const QString status = b.sim.control(QStringLiteral("status"));
        QVERIFY2(status.contains(QStringLiteral(" rx=12 ")), qPrintable(status));
        QVERIFY2(status.contains(QStringLiteral("client=") + speed + QLatin1Char(',')),
                 qPrintable(status));
        QVERIFY(t->Option1(second)->isChecked());
        QCOMPARE(t->TerminalMode, int16_t(second));
        QCOMPARE(t->statusText(3), QStringLiteral(" Com1:%1,n,8,1").arg(speed));
        QVERIFY(b.dialogs.messages.isEmpty());
    }

    void closeBoxEndsTheProgram()
    {
        SimBench b({QStringLiteral("--loader")});
        QVERIFY(b.started);
        remotepanel::PanelProgram program;
        remotepanel::Form1 &form = program.window();
        QSignalSpy ended(&form, &Form1::programEnded);
        form.Form_Load();
        Script s;
        s.at(
            QStringLiteral("the terminal"),
            [&] { return shownTerminal(form) && shownTerminal(form)->Option1(1)->isChecked(); },
            [&] { shownTerminal(form)->close(); });
        s.start();
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 30000);
        QVERIFY2(s.failure().isEmpty(), qPrintable(s.failure()));
        QVERIFY(shared().QuitRequested);
        QVERIFY(!shared().FlashTerminalActive);
        QVERIFY(!form.isVisible());
        QVERIFY(form.ended());
    }

    // A firmware file of S-records taken by the simulator's loader, which then starts the new
    // firmware; the terminal says nothing and sends no escape.
    void uploadToTheSimulatedLoader()
    {
        SimBench b({QStringLiteral("--loader")});
        QVERIFY(b.started);
        frmTerminal *t = b.openTerminal();
        QVERIFY(t);
        QByteArray file = wire::srecord('0', 0, "TQV318 V2.07") + "\r\n";
        for (int i = 0; i < 20; ++i)
            file += wire::srecord('1', quint16(i * 32), QByteArray(32, char('A' + i))) + "\r\n";
        file += wire::srecord('9', 0, {}) + "\r\n";
        b.dialogs.chooseFile(b.home.file(QStringLiteral("fw207.txt"), file));
        click(t->cmdSend());
        QVERIFY(b.dialogs.messages.isEmpty());
        QVERIFY(b.sim.waitForStatus(QStringLiteral("mode=instrument")));
        QVERIFY(b.sim.control(QStringLiteral("status")).contains(QStringLiteral("firmware=2.07")));
    }

    // The adapter pulled under the terminal: it says so, stays open, and a mode chosen once
    // the adapter is back opens the port again.
    void deviceErrorLeavesTheTerminalOpen()
    {
        SimBench b({QStringLiteral("--loader")});
        QVERIFY(b.started);
        frmTerminal *t = b.openTerminal();
        QVERIFY(t);
        QVERIFY(b.sim.control(QStringLiteral("unplug")).startsWith(QStringLiteral("ok")));
        QTRY_COMPARE_WITH_TIMEOUT(b.dialogs.messages.size(), 1, 5000);
        QCOMPARE(b.dialogs.messages[0].text, QStringLiteral("Com Port Device Error!"));
        QCOMPARE(b.dialogs.messages[0].icon, QMessageBox::Critical);
        QVERIFY(t->isVisible());
        QCOMPARE(t->statusText(3), QStringLiteral(" Com1: closed"));
        QVERIFY(b.sim.control(QStringLiteral("plug")).startsWith(QStringLiteral("ok")));
        click(t->Option1(0));
        QCOMPARE(t->statusText(3), QStringLiteral(" Com1:19200,n,8,1"));
        QCOMPARE(b.dialogs.messages.size(), 1);
        QVERIFY(b.sim.waitForStatus(QStringLiteral("loader=flash-update")));
    }

    // An instrument switched off: the probe runs at the fifth time-out, finds nothing and the
    // panel polls on at the stored settings.
    void silentInstrumentIsNotTheLoader()
    {
        SimBench b({QStringLiteral("--exec"), QStringLiteral("mute")});
        QVERIFY(b.started);
        remotepanel::PanelProgram program;
        remotepanel::Form1 &form = program.window();
        form.Form_Load();
        // Caught while the probe waits for an answer.
        QString probeSettings;
        Script s;
        s.at(
            QStringLiteral("the probe"),
            [&] {
                return form.session().zelbus.Protocol() == buslink::pc_MasterSlave &&
                       form.session().zelbus.RxTermination() == "r";
            },
            [&] { probeSettings = form.session().zelbus.Settings(); });
        s.start();
        QTRY_VERIFY_WITH_TIMEOUT(s.done(), 20000);
        QVERIFY2(s.failure().isEmpty(), qPrintable(s.failure()));
        QCOMPARE(probeSettings.toLower(), QStringLiteral("19200,n,8,1"));
        QSignalSpy steps(&form.session(), &remotepanel::PanelSession::pollStepDone);
        QVERIFY(steps.wait(5000));
        QVERIFY(!form.findChild<frmTerminal *>());
        QVERIFY(form.isVisible());
        QCOMPARE(form.session().zelbus.Protocol(), buslink::pc_Zelbus);
        QVERIFY(form.session().zelbus.Settings().startsWith(QStringLiteral("9600")));
        QVERIFY(form.session().zelbus.PortOpen());
        const QString status = b.sim.control(QStringLiteral("status"));
        QVERIFY2(status.contains(QStringLiteral("client=9600")), qPrintable(status));
    }

    // A loader played on a pseudo-terminal: the probe's wake-up, and which answers count.
    void probeAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("found");
        QTest::newRow("Flash Loader") << QByteArray("\r\nTQV318 Flash Loader V2.1\r\n") << true;
        QTest::newRow("other letter case")
            << QByteArray("\r\nTQV318 flash loader V2.1\r\n") << false;
        QTest::newRow("capitals") << QByteArray("\r\nTQV318 FLASH LOADER V2.1\r\n") << false;
    }

    void probeAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, found);
        Home home;
        PeerLoader loader;
        Dialogs dialogs;
        remotepanel::PanelProgram program;
        remotepanel::Form1 &form = program.window();
        QByteArray heard;
        int probeBaud = 0;
        // The probe's wake-up, as it arrives: the protocol the session probes with then.
        std::optional<buslink::pcTypes> probeProtocol;
        connect(&loader.peer, &testsupport::PtyPeer::received, this, [&](const QByteArray &b) {
            heard += b;
            if (b.contains('<')) {
                probeBaud = loader.peer.lineSettings().baud;
                if (!probeProtocol) probeProtocol = form.session().zelbus.Protocol();
                loader.peer.write(answer);
            }
        });
        // The time-outs counted by the steps before the probe: it runs in the fifth.
        QList<int> counted;
        connect(&form.session(), &remotepanel::PanelSession::pollStepDone, this, [&] {
            if (!probeProtocol) counted << form.session().TimeoutCount;
        });
        form.Form_Load();
        bool terminalSeen = false;
        Script s;
        s.at(QStringLiteral("the probe"), [&] { return probeProtocol.has_value(); }, {});
        if (found)
            s.at(
                QStringLiteral("the terminal"), [&] { return shownTerminal(form) != nullptr; },
                [&] {
                    terminalSeen = true;
                    click(shownTerminal(form)->cmdExit());
                });
        s.start();
        QTRY_VERIFY_WITH_TIMEOUT(s.done(), 20000);
        QVERIFY2(s.failure().isEmpty(), qPrintable(s.failure()));
        QCOMPARE(terminalSeen, found);
        QCOMPARE(probeProtocol, std::optional(buslink::pc_MasterSlave));
        QCOMPARE(counted, (QList<int>{1, 2, 3, 4}));
        // "<" and a carriage return, then a carriage return and the termination at 19200 baud.
        QVERIFY2(heard.contains("<\r\r\r"), heard.toHex().constData());
        QCOMPARE(probeBaud == 115200 || probeBaud == 19200, true);
        // Polling again afterwards, at the stored 9600 baud.
        const qsizetype probeAt = heard.indexOf("<\r\r\r");
        QTRY_VERIFY_WITH_TIMEOUT(heard.indexOf("\x04"
                                               "01M101\x05",
                                               probeAt) > probeAt,
                                 10000);
        QCOMPARE(loader.peer.lineSettings().baud, 9600);
        QVERIFY(form.isVisible());
    }
};

QTEST_MAIN(tst_FlashProbe)
#include "tst_flashprobe.moc"
