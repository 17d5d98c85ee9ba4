// The panel as a picture and as text, from the window: the snapshot drawn unseen has the window's
// pixels, Ctrl+C copies the LCD's text, Ctrl+Shift+S and the LCD's context menu save a PNG.

#include "../PanelTestKit.h"
#include "LcdSurface.h"
#include "PanelInstrument.h"
#include "PanelProgram.h"
#include "PanelSnapshot.h"
#include "PtyPeer.h"
#include "SharedValues.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using remotepanel::PanelDisplay;
using remotepanel::PanelSession;
using paneltest::waitSteps;

namespace {

// The program's window running against a simulated instrument. Members are built top to bottom and
// destroyed in reverse, so the program goes before the instrument and peer it talks to, and the
// temporary home goes last.
struct Bench
{
    Bench() : peer(map, 1), instrument(peer)
    {
        // Config directory, shared values and instrument answers are all set before Form_Load, so
        // that loading finds nothing left over from an earlier test.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        shared() = SharedValues{};
        // The literal is split after \xDF because a hex escape swallows all hex digits that
        // follow, and the C would be taken as one.
        instrument.line1 = "\"21.5\xDF" "C  Run\"";
        instrument.lamps = "9";
        form.Form_Load();
    }
    ~Bench() { qunsetenv("XDG_CONFIG_HOME"); }
    bool showing() { return waitSteps(form, 1) && !form.session().display().blank; }

    QTemporaryDir home;
    testsupport::PortMap map;
    testsupport::PtyPeer peer;
    PanelInstrument instrument;
    remotepanel::PanelProgram program;
    remotepanel::Form1 &form = program.window();
};

// QImage comparison takes the pixel format into account, so both sides are brought to one format
// first.
QImage argb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class tst_PanelSnapshot : public QObject
{
    Q_OBJECT
private slots:
    // Windows and dialogs come and go between tests; the last one closing must not ask the
    // application to quit while later tests need its event loop.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void renderHasTheWindowsPixels()
    {
        Bench b;
        QVERIFY(b.showing());
        // A copy, taken with no event loop running before the grab, so a poll step cannot make the
        // two differ.
        const PanelDisplay shown = b.form.session().display();
        const QImage window = argb(b.form.grab().toImage());
        const QImage snapshot = argb(remotepanel::PanelSnapshot::render(shown));
        QCOMPARE(snapshot.size(), window.size());
        QVERIFY(snapshot == window);
        // And it shows what it is given: another line, another lamp.
        PanelDisplay other = shown;
        other.line2 = "Menu  2/4";
        other.lamps = 0x11;
        QVERIFY(argb(remotepanel::PanelSnapshot::render(other)) != window);
        // The same values go straight onto the form and are grabbed at once, before a poll step
        // can replace them.
        b.form.setDisplay(other);
        QVERIFY(argb(remotepanel::PanelSnapshot::render(other)) == argb(b.form.grab().toImage()));
    }

    void ctrlCCopiesTheDisplayText()
    {
        Bench b;
        QVERIFY(b.showing());
        // Emptied first, so text from an earlier copy cannot satisfy the comparison.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&b.form, Qt::Key_C, Qt::ControlModifier);
        // Both lines keep their padding to 16 columns: "Menu  1/4" has 9 characters and gets 7
        // spaces. The instrument's byte 0xDF arrives as the degree sign.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("21.5°C  Run     \nMenu  1/4       \nLamps: PASS\n"));
        // Two more steps give a key sent by mistake time to reach the instrument; checked at once,
        // the list could be empty regardless.
        QVERIFY(waitSteps(b.form, 2));
        QVERIFY(b.instrument.commands().isEmpty()); // not a key of the instrument
    }

    // The file dialog runs between poll steps: the polling goes on while it is open.
    void ctrlShiftSSavesAPicture()
    {
        Bench b;
        QVERIFY(b.showing());
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("panel.png"));
        // The dialog waits in a loop of its own: the test acts on it from a timer in that loop.
        int stepsWhileOpen = 0;
        connect(&b.form.session(), &PanelSession::pollStepDone, this, [&] {
            if (qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) ++stepsWhileOpen;
        });
        QString suggested;
        QTimer driver;
        driver.setInterval(10);
        connect(&driver, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // Ticks pass without effect until the dialog is visible and three poll steps have been
            // counted behind it.
            if (!dialog || !dialog->isVisible() || stepsWhileOpen < 3) return;
            driver.stop();
            // Read before the name field is overwritten below, to check the program's own
            // suggestion.
            suggested = dialog->selectedFiles().value(0);
            // Typed in, as a user would.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(path);
            // QFileDialog declares accept protected, so it is invoked by name as a slot.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        driver.start();
        QTest::keyClick(&b.form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 10000);
        QVERIFY2(suggested.endsWith(QStringLiteral(".png")), qPrintable(suggested));
        QVERIFY(stepsWhileOpen >= 3);
        QImage saved;
        QVERIFY(saved.load(path, "PNG"));
        // PNG is lossless, so the saved file can be compared pixel for pixel.
        QVERIFY(argb(saved) == argb(b.form.grab().toImage()));
        QVERIFY(b.instrument.commands().isEmpty());
    }

    void lcdContextMenu()
    {
        Bench b;
        QVERIFY(b.showing());
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                b.form.picLCD()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(b.form.picLCD(), &event);
        QMenu *menu = b.form.lcdMenu();
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 5000);
        QStringList shortcuts;
        for (QAction *a : menu->actions())
            shortcuts << a->shortcut().toString();
        QCOMPARE(shortcuts, (QStringList{QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+Shift+S")}));
        QGuiApplication::clipboard()->clear();
        menu->findChild<QAction *>(QStringLiteral("copyDisplayText"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text().section(u'\n', 0, 0),
                 QStringLiteral("21.5°C  Run     "));
        // An open popup holds the mouse and keyboard, so it is closed before the form goes.
        menu->hide();
    }
};

QTEST_MAIN(tst_PanelSnapshot)
#include "tst_panelsnapshot.moc"
