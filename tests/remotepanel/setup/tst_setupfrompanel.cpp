// The setup dialog opened from the panel: modal over it while the poll steps go on, and its Done
// moving the panel to an instrument (the simulator) on a port that appeared while it was open.

#include "../PanelTestKit.h"
#include "PanelProgram.h"
#include "MyButton.h"
#include "SetupFixture.h"
#include "SimFixture.h"
#include "frmSetComms.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using remotepanel::Form1;
using remotepanel::frmSetComms;
using paneltest::click;
using paneltest::waitSteps;

namespace {

// A simulator whose serial device map is this process's map too.
struct SimOnMap
{
    explicit SimOnMap(int port) : sim({QStringLiteral("--port"), QString::number(port)})
    {
        const QString dir = sim.portsDir() + QStringLiteral("/ports");
        QDir().mkpath(dir);
        qputenv("BUSLINK_PORTS_DIR", QFile::encodeName(dir));
    }
    ~SimOnMap() { qunsetenv("BUSLINK_PORTS_DIR"); }
    SimProcess sim;
};

} // namespace

class tst_SetupFromPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // What a user does with a freshly plugged adapter: sees it reported, picks it, presses Done.
    void newPortChosenAndThePanelTalksThere()
    {
        SimOnMap bench(5);
        Home home;
        remotepanel::PanelProgram program;
        remotepanel::Form1 &form = program.window();
        form.Form_Load();
        QVERIFY(waitSteps(form, 2)); // COM1 is not there: the steps fail quietly
        QVERIFY(form.session().display().line1.isEmpty());

        click(form.button(QStringLiteral("btnSetup")));
        frmSetComms *dlg = form.setupDialog();
        QVERIFY(dlg);
        QVERIFY(dlg->isVisible());
        QVERIFY(dlg->isModal());
        QCOMPARE(dlg->parentWidget(), &form);
        QCOMPARE(QApplication::activeModalWidget(), dlg);
        QSignalSpy ticks(&dlg->Timer1(), &QTimer::timeout);
        QVERIFY(ticks.wait(2000));
        QVERIFY(waitSteps(form, 3)); // the panel keeps polling underneath

        QVERIFY(bench.sim.start());
        QTRY_COMPARE_WITH_TIMEOUT(dlg->lblPortChange()->text(), QStringLiteral("COM5"), 5000);
        QCOMPARE(dlg->lblPortChange()->palette().color(QPalette::WindowText).rgb() & 0xffffff,
                 0x00c000u);
        QTest::keyClick(dlg->cbPortSelect(), Qt::Key_Down);
        QCOMPARE(dlg->cbPortSelect()->currentText(), QStringLiteral("COM5"));
        click(dlg->btnDone());
        QTRY_VERIFY(!form.setupDialog());
        QCOMPARE(home.stored(QStringLiteral("Port")), QStringLiteral("5"));
        QTRY_COMPARE_WITH_TIMEOUT(form.session().display().line1, QByteArray("TQV318     Ready"), 10000);
    }

    // A double-click that arrives inside a poll step's wait: the device manager's wait runs
    // between steps, and the polling goes on until it ends.
    void deviceManagerDoesNotHoldThePolling()
    {
        SimOnMap bench(2);
        QVERIFY(bench.sim.start());
        Home home;
        home.store(QStringLiteral("Port"), QStringLiteral("2"));
        home.store(QStringLiteral("Device Manager"), QStringLiteral("sleep 1"));
        remotepanel::PanelProgram program;
        remotepanel::Form1 &form = program.window();
        form.Form_Load();
        QTRY_COMPARE_WITH_TIMEOUT(form.session().display().line1, QByteArray("TQV318     Ready"), 10000);
        click(form.button(QStringLiteral("btnSetup")));
        frmSetComms *dlg = form.setupDialog();
        QVERIFY(dlg);

        QSignalSpy closed(dlg, &frmSetComms::deviceManagerClosed);
        int steps = 0;
        connect(&form.session(), &remotepanel::PanelSession::pollStepDone, this, [&] { ++steps; });
        bool clicked = false;
        // The bus object reports a reply only inside a step's wait.
        connect(&form.session().zelbus, &buslink::clsZelbusControl::OnReceive, this, [&] {
            if (clicked) return;
            clicked = true;
            QTest::mouseDClick(dlg->lblPortChange(), Qt::LeftButton);
        });
        QVERIFY(closed.wait(10000));
        QVERIFY(clicked);
        QCOMPARE(closed.first().first().toBool(), true);
        QVERIFY2(steps >= 10, qPrintable(QString::number(steps))); // 40 ticks in that second
        QVERIFY(form.setupDialog());
    }
};

QTEST_MAIN(tst_SetupFromPanel)
#include "tst_setupfrompanel.moc"
