// The real setup dialog under the offscreen platform, over a temporary serial device map whose
// entries are pseudo-terminals that the tests create and remove.

#include "../PanelTestKit.h"
#include "../system/MemoryRegistry.h"
#include "ConfigureLink.h"
#include "MyButton.h"
#include "PtyPeer.h"
#include "SetupFixture.h"
#include "ShellRoutines.h"
#include "VersionInfo.h"
#include "frmSetComms.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <buslink/PortAccess.h>
#include <buslink/clsZelbusControl.h>
#include <memory>
#include <tqv318_version.h>

using remotepanel::frmSetComms;
using paneltest::click;

namespace {

// The texts come back in list order, so a comparison with the result checks the sorting of the
// entries as well as their presence.
QStringList items(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// A QRgb carries alpha in its top byte, so opaque green reads 0xff00c000. The mask leaves
// 0x00c000, which can be compared with plain RGB constants.
QRgb textColour(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText).rgb() & 0xffffff;
}

// The report of the latest change: "COM5 came" in green, "COM5 went" in red.
QString report(const frmSetComms &dlg)
{
    const QRgb colour = textColour(dlg.lblPortChange());
    // A colour that is neither of the two ends up in the text as hexadecimal, so a failed
    // comparison prints the colour that was found.
    const QString how = colour == 0x00c000u ? QStringLiteral("came")
                        : colour == 0xff0000u ? QStringLiteral("went")
                                              : QStringLiteral("in colour %1").arg(colour, 6, 16);
    return dlg.lblPortChange()->text() + u' ' + how;
}

// Waits for the dialog's next port watch tick; its scan has run when this returns.
bool nextScan(frmSetComms &dlg)
{
    // The wait runs an event loop that ends only after the whole timeout emission has returned, so
    // slots connected directly to the timer have run whatever the order of connection. Two seconds
    // leave room for many ticks of the 100 ms timer on a slow machine.
    QSignalSpy tick(&dlg.Timer1(), &QTimer::timeout);
    return tick.wait(2000);
}

// Widgets report keyboard focus only in the active window, so tests that move or check focus must
// get true from this before they go on.
bool showActive(QWidget &w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowActive(&w);
}

// What a test needs around the dialog: private settings, a port map, and a record of the calls to
// the open hook. It must outlive the dialog, because the hook keeps a pointer to it; the tests
// therefore declare the rig first.
struct Rig
{
    Home home;
    testsupport::PortMap map;
    // Declared after the map because members are destroyed in reverse order: each peer was built
    // on the map and must go before it does.
    std::map<int, std::unique_ptr<testsupport::PtyPeer>> ports;
    int configured = 0;
    QString portWhenConfigured;

    // The new peer is built before the assignment drops an old one under the same number, so
    // unplug a number before plugging it in again.
    void plug(int n) { ports[n] = std::make_unique<testsupport::PtyPeer>(map, n); }
    void unplug(int n) { ports.erase(n); }
    // The default for open reports success, for tests that need no real link. The second hook
    // stays empty.
    frmSetComms::Hooks hooks(std::function<bool()> open = [] { return true; })
    {
        return {[this, open] {
                    ++configured;
                    // Reads the store at the moment of the call, not afterwards. That lets a test
                    // tell a value stored before the link was configured from one stored later.
                    portWhenConfigured = home.stored(QStringLiteral("Port"));
                    return open();
                },
                {}};
    }
};

} // namespace

// The class holds no state of its own: each test builds a fresh rig and, where it needs one, a
// fresh dialog after it. Values that the dialog loads at construction, such as those in shared(),
// must be set between the two.
class tst_frmSetComms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Several tests close their only window. Qt would then ask the application to quit, which can
    // end the event loops that later waits depend on.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void face();
    void portList_data();
    void portList();
    void firstScanOnlyRecords();
    void portsComingAndGoingAreReportedAtTheNextScan();
    void sameScanAddedWinsAndHighestChangeWins();
    void mapDataOutsideThePortRange();
    void choicesWriteTheSharedValues();
    void storedIndexOutsideTheLists();
    void typedPorts_data();
    void typedPorts();
    void typedIds_data();
    void typedIds();
    void doneStoresAllFourAndReconfigures();
    void doneKeepsARefusedPortEntryOpen();
    void doneExplainsAPortHeldByAnotherProgram();
    void doneSaysWhenTheSettingsCannotBeStored();
    void onlyDoneCloses();
    void doneFromTheKeyboard();
    void portTooltipsNameTheDeviceAndTheUsbProduct();
    void deviceManagerCommand();
    void deviceManagerRunsWhileTheWatchGoesOn();
    void deviceManagerThatCannotStart();
};

void tst_frmSetComms::face()
{
    Rig rig;
    frmSetComms dlg(nullptr, rig.hooks());
    QCOMPARE(dlg.windowTitle(), QStringLiteral(" Setup Communications"));
    QCOMPARE(dlg.size(), QSize(326, 174));
    QVERIFY(dlg.windowFlags() & Qt::Tool);
    // The title bar offers no way to close or resize the dialog, in line with onlyDoneCloses().
    QVERIFY(!(dlg.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)));
    QCOMPARE(dlg.lblApp()->text(),
             QStringLiteral("TQV318 User Interface (KPS902) v") + TQV318_VERSION_STRING);
    QCOMPARE(items(dlg.cbBaudSelect()), LinkConfig::baudList());
    QCOMPARE(items(dlg.cbParitySelect()), LinkConfig::dataParityList());
    QCOMPARE(dlg.txtDeviceAddress()->maxLength(), 3);
    QCOMPARE(dlg.txtDeviceAddress()->palette().color(QPalette::Base).rgb() & 0xffffff, 0xcae1fcu);
    QCOMPARE(dlg.txtDeviceAddress()->toolTip(), QStringLiteral("Instrument I/D (Address)"));
    QCOMPARE(dlg.cbPortSelect()->toolTip(), QStringLiteral("Select Comms Port"));
    QCOMPARE(dlg.cbBaudSelect()->toolTip(), QStringLiteral("Select Comms Rate"));
    QCOMPARE(dlg.cbParitySelect()->toolTip(), QStringLiteral("Select Comms Parity"));
    QVERIFY(dlg.cbPortSelect()->isEditable());
    QVERIFY(!dlg.cbBaudSelect()->isEditable() && !dlg.cbParitySelect()->isEditable());
    QCOMPARE(dlg.btnDone()->text(), QStringLiteral("Done"));
    QCOMPARE(dlg.btnDone()->geometry(), QRect(112, 20, 65, 33));
    QCOMPARE(dlg.lblPortChange()->text(), QString());
    // The waits in nextScan() and in the device manager test count on this interval.
    QCOMPARE(dlg.Timer1().interval(), 100);
    QVERIFY(dlg.Timer1().isActive());
    // The load sequence: defaults in the boxes.
    QCOMPARE(dlg.txtDeviceAddress()->text(), QStringLiteral("01"));
    // Nothing is plugged in here, so COM1 comes from the default port number and not from the map.
    QCOMPARE(dlg.cbPortSelect()->currentText(), QStringLiteral("COM1"));
    QCOMPARE(dlg.cbBaudSelect()->currentText(), QStringLiteral("9600"));
    QCOMPARE(dlg.cbParitySelect()->currentText(), QStringLiteral("8,None"));
}

void tst_frmSetComms::portList_data()
{
    QTest::addColumn<QList<int>>("plugged");
    QTest::addColumn<int>("leftOver"); // an entry whose device has gone, or 0
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("offered");
    // The order is that of text, not of numbers, so COM10 stands before COM3. COM17 is in the map
    // but above the sixteen ports on offer.
    QTest::newRow("mapped ports up to sixteen")
        << QList<int>{17, 10, 3} << 0 << 3 << QStringList({"COM10", "COM3"});
    // Port 2 has a map entry, but the device it names does not exist. As the current port it must
    // be offered all the same.
    QTest::newRow("the current port missing from the map")
        << QList<int>{3} << 2 << 2 << QStringList({"COM2", "COM3"});
}

void tst_frmSetComms::portList()
{
    QFETCH(QList<int>, plugged);
    QFETCH(int, leftOver);
    QFETCH(int, current);
    QFETCH(QStringList, offered);
    Rig rig;
    for (int n : plugged)
        rig.plug(n);
    // Adds the map entry alone, with no pseudo-terminal behind it.
    if (leftOver) QVERIFY(rig.map.add(leftOver, QStringLiteral("/dev/unplugged-adapter")));
    // Has to come before the dialog is built, which picks its current port from this value while
    // loading.
    shared().PortNumber = int16_t(current);
    frmSetComms dlg(nullptr, rig.hooks());
    QCOMPARE(items(dlg.cbPortSelect()), offered);
    QCOMPARE(dlg.cbPortSelect()->currentText(), QStringLiteral("COM%1").arg(current));
    // Filling the box and selecting an entry must not write a different number back.
    QCOMPARE(shared().PortNumber, int16_t(current));
}

void tst_frmSetComms::firstScanOnlyRecords()
{
    Rig rig;
    for (int n : {1, 3, 200})
        rig.plug(n);
    // Entries the numbering has no room for are not ports.
    QVERIFY(rig.map.add(0, rig.ports[3]->slavePath()));
    // Both odd entries lead to the working device of port 3, so nothing but their numbers, 0 and
    // 300, can rule them out.
    QVERIFY(rig.map.add(300, rig.ports[3]->slavePath()));
    frmSetComms dlg(nullptr, rig.hooks());
    // Building the dialog does not count as a scan: the flag stays set until the timer has fired
    // once.
    QVERIFY(dlg.FirstScan());
    QVERIFY(nextScan(dlg));
    QVERIFY(!dlg.FirstScan());
    QCOMPARE(dlg.lblPortChange()->text(), QString());
    // Port 200 is far above the ports on offer, yet the watch keeps track of it.
    QVERIFY(dlg.PortPresent(1) && dlg.PortPresent(3) && dlg.PortPresent(200));
    QVERIFY(!dlg.PortPresent(0) && !dlg.PortPresent(2));
}

// Each change shows at the first scan after it, so within one 100 ms tick.
void tst_frmSetComms::portsComingAndGoingAreReportedAtTheNextScan()
{
    Rig rig;
    rig.plug(1);
    frmSetComms dlg(nullptr, rig.hooks());
    // This first scan takes the baseline. Without it COM5 would already be there when the baseline
    // is taken, and its coming would go unreported.
    QVERIFY(nextScan(dlg));

    rig.plug(5);
    QVERIFY(nextScan(dlg));
    QCOMPARE(report(dlg), QStringLiteral("COM5 came"));
    // The same scan that reports the change also refills the list.
    QCOMPARE(items(dlg.cbPortSelect()), QStringList({"COM1", "COM5"}));

    QVERIFY(nextScan(dlg));
    QCOMPARE(dlg.lblPortChange()->text(), QStringLiteral("COM5")); // kept until the next change

    rig.unplug(5);
    QVERIFY(nextScan(dlg));
    QCOMPARE(report(dlg), QStringLiteral("COM5 went"));
    QCOMPARE(items(dlg.cbPortSelect()), QStringList({"COM1"}));

    // Reported, but not offered.
    rig.plug(17);
    QVERIFY(nextScan(dlg));
    QCOMPARE(report(dlg), QStringLiteral("COM17 came"));
    QCOMPARE(items(dlg.cbPortSelect()), QStringList({"COM1"}));

    // The current port stays on offer when it goes.
    rig.unplug(1);
    QVERIFY(nextScan(dlg));
    QCOMPARE(report(dlg), QStringLiteral("COM1 went"));
    // The list looks the same as before, but for another reason: COM1 is now there only because it
    // is the current port.
    QCOMPARE(items(dlg.cbPortSelect()), QStringList({"COM1"}));
}

void tst_frmSetComms::sameScanAddedWinsAndHighestChangeWins()
{
    Rig rig;
    rig.plug(3);
    rig.plug(9);
    frmSetComms dlg(nullptr, rig.hooks());
    // With the timer stopped, scans happen only where the test calls them, so that several changes
    // are sure to fall into one scan. The first call takes the baseline of ports 3 and 9.
    dlg.Timer1().stop();
    dlg.ScanPorts();
    QCOMPARE(dlg.lblPortChange()->text(), QString());

    rig.unplug(9);
    rig.plug(6);
    dlg.ScanPorts();
    // COM9 went and COM6 came in the same scan. The arrival is reported although the port that
    // left has the higher number.
    QCOMPARE(report(dlg), QStringLiteral("COM6 came"));

    rig.unplug(3);
    rig.unplug(6);
    dlg.ScanPorts();
    // Both changes are departures, so the higher number decides: 6 over 3.
    QCOMPARE(report(dlg), QStringLiteral("COM6 went"));

    rig.plug(2);
    rig.plug(12);
    dlg.ScanPorts();
    // Two arrivals follow the same rule: 12 over 2.
    QCOMPARE(dlg.lblPortChange()->text(), QStringLiteral("COM12"));
}

// Data the serial device map itself cannot hold, through a registry that can.
void tst_frmSetComms::mapDataOutsideThePortRange()
{
    Rig rig;
    // Declared before the dialog, which gets its address and reads it again at later scans, as the
    // entries added further down show.
    MemoryRegistry reg;
    const QString key = QStringLiteral("HARDWARE\\DEVICEMAP\\SERIALCOMM");
    int i = 0;
    // Each call uses a new value name, \Device\v0, \Device\v1 and so on, so no entry replaces an
    // earlier one. The added zero byte ends the string as registry text is usually stored.
    const auto add = [&](const QByteArray &data, int32_t type = remotepanel::REG_SZ) {
        reg.set(remotepanel::HKEY_LOCAL_MACHINE, key, QStringLiteral("\\Device\\v%1").arg(i++),
                type, data + '\0');
    };
    // The first three have numbers out of range and LPT1 is no COM port, while com7 shows that
    // case does not matter. 16 and 17 lie on either side of the limit for the list, and the last
    // entry is empty text.
    for (const char *data : {"COM0", "COM-3", "COM300", "LPT1", "com7", "COM16", "COM17", ""})
        add(data);
    // An entry that is not a string must not produce a port either; the checks below find only 7,
    // 16 and 17.
    add("\x08\0\0", remotepanel::REG_DWORD);
    frmSetComms dlg(nullptr, rig.hooks(), &reg);
    dlg.Timer1().stop();
    // COM1 is there as the current port. COM17 is missing from the list but present in the scan
    // that follows.
    QCOMPARE(items(dlg.cbPortSelect()), QStringList({"COM1", "COM16", "COM7"}));
    dlg.ScanPorts();
    // Goes through every number the watch covers, so a stray entry read as some other port would
    // show up as well.
    for (int n = 0; n <= 255; ++n)
        QCOMPARE(dlg.PortPresent(n), n == 7 || n == 16 || n == 17);

    add("COM256");
    dlg.ScanPorts();
    // 256 is one past the last number that is watched, so nothing is reported. 255, added next, is
    // the last one that counts.
    QCOMPARE(dlg.lblPortChange()->text(), QString());
    add("COM255");
    dlg.ScanPorts();
    QCOMPARE(dlg.lblPortChange()->text(), QStringLiteral("COM255"));
}

void tst_frmSetComms::choicesWriteTheSharedValues()
{
    Rig rig;
    for (int n : {2, 12})
        rig.plug(n);
    frmSetComms dlg(nullptr, rig.hooks());
    QCOMPARE(items(dlg.cbPortSelect()), QStringList({"COM1", "COM12", "COM2"}));
    // Down follows the text order COM1, COM12, COM2. The entry at index 1 must therefore give port
    // 12, which shows that the number is taken from the text and not from the position.
    QTest::keyClick(dlg.cbPortSelect(), Qt::Key_Down);
    QCOMPARE(dlg.cbPortSelect()->currentText(), QStringLiteral("COM12"));
    QCOMPARE(shared().PortNumber, int16_t(12));
    QTest::keyClick(dlg.cbPortSelect(), Qt::Key_Down);
    QCOMPARE(shared().PortNumber, int16_t(2));

    QTest::keyClick(dlg.cbBaudSelect(), Qt::Key_Down);
    QCOMPARE(dlg.cbBaudSelect()->currentText(), QStringLiteral("19200"));
    // The shared value is the position in the list: 9600 is entry 3 and 19200 is entry 4.
    QCOMPARE(shared().BaudIndex, int16_t(4));
    // End jumps to the last entry, which is index 4 in the parity list.
    QTest::keyClick(dlg.cbParitySelect(), Qt::Key_End);
    QCOMPARE(dlg.cbParitySelect()->currentText(), QStringLiteral("8,Odd"));
    QCOMPARE(shared().ParityIndex, int16_t(4));
}

// A hand-edited store: the box shows no entry, the value stays until the user picks one.
void tst_frmSetComms::storedIndexOutsideTheLists()
{
    Rig rig;
    shared().BaudIndex = 9;
    shared().ParityIndex = -1;
    frmSetComms dlg(nullptr, rig.hooks());
    QCOMPARE(dlg.cbBaudSelect()->currentIndex(), -1);
    QCOMPARE(dlg.cbParitySelect()->currentIndex(), -1);
    QCOMPARE(shared().BaudIndex, int16_t(9));
    QCOMPARE(shared().ParityIndex, int16_t(-1));
    // With no entry selected, Down picks the first one. Only then is the stored 9 replaced, by 0,
    // and the parity value is not touched by it.
    QTest::keyClick(dlg.cbBaudSelect(), Qt::Key_Down);
    QCOMPARE(shared().BaudIndex, int16_t(0));
    QCOMPARE(shared().ParityIndex, int16_t(-1));
}

// The last column is the shared number after the box has been left. It is set for refused entries
// too: 17 is refused, yet the shared value becomes 17.
void tst_frmSetComms::typedPorts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("portNumber");
    QTest::newRow("com5") << "com5" << true << 5;
    QTest::newRow("5") << "5" << true << 5;
    QTest::newRow("COM 16") << "COM 16" << true << 16;
    QTest::newRow("0") << "0" << false << 0;
    QTest::newRow("17") << "17" << false << 17;
    QTest::newRow("-3") << "-3" << false << -3;
    QTest::newRow("no number") << "usb" << false << 0;
    // A number too large for 16 bits is held at 32767, the largest value of the type, and does not
    // wrap round into the allowed range.
    QTest::newRow("beyond 16 bits") << "COM99999" << false << 32767;
}

void tst_frmSetComms::typedPorts()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(int, portNumber);
    Rig rig;
    MessageCatcher messages;
    frmSetComms dlg(nullptr, rig.hooks());
    QVERIFY(showActive(dlg));
    dlg.cbPortSelect()->setFocus(Qt::TabFocusReason);
    // The check is set off by leaving the box, so the box must really have the focus before the
    // text is typed and the focus moved on.
    QTRY_COMPARE(dlg.focusWidget(), static_cast<QWidget *>(dlg.cbPortSelect()));
    dlg.cbPortSelect()->setEditText(typed);
    dlg.txtDeviceAddress()->setFocus(Qt::TabFocusReason);

    if (accepted) {
        QVERIFY(settle(&dlg)); // the check on leaving has run
        QCOMPARE(dlg.cbPortSelect()->currentText(), QStringLiteral("COM%1").arg(portNumber));
        QVERIFY(messages.messages.isEmpty());
        QVERIFY(dlg.txtDeviceAddress()->hasFocus());
    } else {
        // The refusal comes from a check that runs after the focus change, so the message has to
        // be waited for. Afterwards the focus must be back in the port box.
        QTRY_COMPARE(messages.messages.size(), 1);
        const auto &m = messages.messages.first();
        QCOMPARE(m.icon, QMessageBox::Warning);
        QCOMPARE(m.title, QStringLiteral("TQV318 User Interface"));
        QCOMPARE(m.text, QStringLiteral("Invalid port entry\nOnly COM1 to COM16 are allowed."));
        QTRY_COMPARE(dlg.focusWidget(), static_cast<QWidget *>(dlg.cbPortSelect()));
    }
    // Holds for both outcomes: the number that was read is in the shared value whether or not it
    // was accepted.
    QCOMPARE(shared().PortNumber, int16_t(portNumber));
}

void tst_frmSetComms::typedIds_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("deviceId");
    // Three characters fit in the box but two are kept, so 123 becomes 23. A single digit is
    // padded instead, as 7 to 07.
    QTest::newRow("123") << "123"
                         << "23" << 23;
    QTest::newRow("7") << "7"
                       << "07" << 7;
    QTest::newRow("abc") << "abc"
                         << "00" << 0;
    QTest::newRow("empty") << ""
                           << "00" << 0;
    // Already two characters long, so it is shown unchanged and the sign reaches the shared value.
    QTest::newRow("-5") << "-5"
                        << "-5" << -5;
    // Fits in three characters, but is far beyond 16 bits if read as an exponent. The result is 0,
    // not the upper limit that a large port number gets.
    QTest::newRow("beyond 16 bits") << "9e9"
                                    << "00" << 0;
}

void tst_frmSetComms::typedIds()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, deviceId);
    Rig rig;
    MessageCatcher messages;
    frmSetComms dlg(nullptr, rig.hooks());
    QVERIFY(showActive(dlg));
    dlg.txtDeviceAddress()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(dlg.txtDeviceAddress()->hasFocus());
    dlg.txtDeviceAddress()->setText(typed);
    dlg.cbBaudSelect()->setFocus(Qt::TabFocusReason);
    // Checked with no waiting: unlike the port entry, the address is put in order during the focus
    // change itself.
    QCOMPARE(dlg.txtDeviceAddress()->text(), shown);
    QCOMPARE(shared().DeviceId, int16_t(deviceId));
    QVERIFY(dlg.cbBaudSelect()->hasFocus()); // never refused
    QVERIFY(messages.messages.isEmpty());
}

void tst_frmSetComms::doneStoresAllFourAndReconfigures()
{
    Rig rig;
    rig.plug(4);
    MessageCatcher messages;
    buslink::clsZelbusControl bus;
    // The hook opens a real link on the pseudo-terminal. The bus is declared before the dialog, so
    // it is still there for as long as the hook can be called.
    frmSetComms dlg(nullptr, rig.hooks([&] {
        ConfigureLink(bus);
        return bus.PortOpen();
    }));
    QVERIFY(showActive(dlg));
    QTest::keyClick(dlg.cbPortSelect(), Qt::Key_Down);
    QCOMPARE(dlg.cbPortSelect()->currentText(), QStringLiteral("COM4"));
    QTest::keyClick(dlg.cbParitySelect(), Qt::Key_Down);
    dlg.txtDeviceAddress()->setFocus();
    dlg.txtDeviceAddress()->setText(QStringLiteral("7")); // still in the box when Done is pressed
    QSignalSpy finished(&dlg, &QDialog::finished);
    click(dlg.btnDone());
    // Exactly one signal: Done must not finish the dialog twice.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(!dlg.isVisible());
    // Stored as the plain number, without the leading zero that the box shows.
    QCOMPARE(rig.home.stored(QStringLiteral("ID")), QStringLiteral("7"));
    QCOMPARE(rig.home.stored(QStringLiteral("Port")), QStringLiteral("4"));
    // Baud rate and parity are stored as list positions. Entry 3 is the untouched default of 9600,
    // and parity moved from 0 to 1 by the key press above.
    QCOMPARE(rig.home.stored(QStringLiteral("BaudRate")), QStringLiteral("3"));
    QCOMPARE(rig.home.stored(QStringLiteral("Parity")), QStringLiteral("1"));
    QCOMPARE(rig.configured, 1);
    QCOMPARE(rig.portWhenConfigured, QStringLiteral("4")); // stored first, then applied
    QVERIFY(bus.PortOpen());
    // Read at the other end of the line, so the rate has reached the device and not just the
    // settings.
    QCOMPARE(rig.ports[4]->lineSettings().baud, 9600);
    QVERIFY(messages.messages.isEmpty()); // a pseudo-terminal's own peer is no alarm
    // The port watch ends with the dialog.
    QVERIFY(!dlg.Timer1().isActive());
}

void tst_frmSetComms::doneKeepsARefusedPortEntryOpen()
{
    Rig rig;
    MessageCatcher messages;
    frmSetComms dlg(nullptr, rig.hooks());
    QVERIFY(showActive(dlg));
    dlg.cbPortSelect()->setFocus();
    dlg.cbPortSelect()->setEditText(QStringLiteral("0"));
    click(dlg.btnDone());
    // Pressing Done also takes the focus out of the port box, yet the user must see one message,
    // not one for each.
    QTRY_COMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages.first().icon, QMessageBox::Warning);
    QVERIFY(dlg.isVisible());
    // A refusal stops Done before anything happens: the hook is not called and nothing is written
    // to the store.
    QCOMPARE(rig.configured, 0);
    QCOMPARE(rig.home.stored(QStringLiteral("Port")), QStringLiteral("(absent)"));
    QTRY_COMPARE(dlg.focusWidget(), static_cast<QWidget *>(dlg.cbPortSelect()));

    // Port 2 is not plugged in. It is accepted even so, because an entry is judged by its range
    // and not by whether the port exists.
    dlg.cbPortSelect()->setEditText(QStringLiteral("2"));
    click(dlg.btnDone());
    QVERIFY(!dlg.isVisible());
    QCOMPARE(rig.home.stored(QStringLiteral("Port")), QStringLiteral("2"));
    QCOMPARE(messages.messages.size(), 1);
}

// Another program has the port: Done says so once, names it, and still stores and applies.
void tst_frmSetComms::doneExplainsAPortHeldByAnotherProgram()
{
    Rig rig;
    rig.plug(6);
    // The port is held by a separate process, so that the dialog meets a real foreign holder whose
    // name it can report.
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedChannels);
    // Nothing answers the enquiry, so the long timeout keeps the tool waiting with the port open
    // while the dialog is tested.
    holder.start(QStringLiteral(BUSLINK_TOOL_BINARY),
                 {QStringLiteral("--port"), QStringLiteral("6"), QStringLiteral("--timeout"),
                  QStringLiteral("30000"), QStringLiteral("enquire"), QStringLiteral("01M101")});
    QVERIFY(holder.waitForStarted());
    const QString device = rig.ports[6]->slavePath();
    // The process may have started without having opened the port yet, so wait until it is listed
    // as a holder of the device.
    QTRY_VERIFY_WITH_TIMEOUT(!buslink::PortAccess::holders(device).isEmpty(), 10000);
    // The tool's open has settled once it has written its enquiry.
    QVERIFY(!rig.ports[6]->waitForBytes(1, 10000).isEmpty());

    MessageCatcher messages;
    buslink::clsZelbusControl bus;
    frmSetComms dlg(nullptr, rig.hooks([&] {
        ConfigureLink(bus);
        return bus.PortOpen();
    }));
    QVERIFY(showActive(dlg));
    dlg.cbPortSelect()->setFocus();
    dlg.cbPortSelect()->setEditText(QStringLiteral("6"));
    click(dlg.btnDone());
    QTRY_COMPARE(messages.messages.size(), 1);
    const auto &m = messages.messages.first();
    QCOMPARE(m.icon, QMessageBox::Critical);
    QVERIFY2(m.text.startsWith(QStringLiteral("COM6: ")) && m.text.contains(u"buslink-tool"),
             qPrintable(m.text));
    // The message includes text from outside the dialog, such as the program name. As plain text
    // it is shown literally, with no markup interpreted.
    QCOMPARE(m.format, Qt::PlainText);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(rig.home.stored(QStringLiteral("Port")), QStringLiteral("6"));
    // The hook still runs after the message: a port in use is reported but does not stop Done.
    QCOMPARE(rig.configured, 1);
    QVERIFY(settle(&dlg)); // the checks of the boxes it left have run
    QCOMPARE(messages.messages.size(), 1);
    holder.kill();
    holder.waitForFinished();
}

// A folder where the settings file belongs: Done says so, and the choice applies to the run.
void tst_frmSetComms::doneSaysWhenTheSettingsCannotBeStored()
{
    Rig rig;
    const QString file = StoredSettings::filePath();
    // Creates a folder at the very path of the settings file, so that writing the file must fail,
    // whatever the user's rights.
    QVERIFY(QDir().mkpath(file));
    MessageCatcher messages;
    frmSetComms dlg(nullptr, rig.hooks());
    QVERIFY(showActive(dlg));
    dlg.cbPortSelect()->setEditText(QStringLiteral("COM7"));
    click(dlg.btnDone());
    // No waiting is needed: the box has been shown and answered by the time the click returns.
    QCOMPARE(messages.messages.size(), 1);
    const auto &m = messages.messages.first();
    QCOMPARE(m.icon, QMessageBox::Warning);
    QCOMPARE(m.title, QStringLiteral("TQV318 User Interface"));
    QVERIFY2(m.text.startsWith(QStringLiteral("The settings could not be stored: ")) &&
                 m.text.contains(file) && m.text.contains(QStringLiteral("a folder")),
             qPrintable(m.text));
    // The obstacle must be left alone, not deleted to make room for the file.
    QVERIFY(QFileInfo(file).isDir());
    QCOMPARE(rig.configured, 1);
    QCOMPARE(shared().PortNumber, int16_t(7));
    QVERIFY(!dlg.isVisible());
}

void tst_frmSetComms::onlyDoneCloses()
{
    Rig rig;
    frmSetComms dlg(nullptr, rig.hooks());
    QVERIFY(showActive(dlg));
    // Escape rejects an ordinary QDialog, so the dialog has to suppress it itself.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());
    // close() returns false when the window refuses the close event, which is how a request from
    // the window system is turned down as well.
    QVERIFY(!dlg.close());
    QVERIFY(dlg.isVisible());
    QCOMPARE(rig.configured, 0);
}

void tst_frmSetComms::doneFromTheKeyboard()
{
    Rig rig;
    frmSetComms dlg(nullptr, rig.hooks());
    QVERIFY(showActive(dlg));
    dlg.cbParitySelect()->setFocus(Qt::TabFocusReason);
    // Fixes the tab order too: Done follows the parity box.
    QTest::keyClick(dlg.cbParitySelect(), Qt::Key_Tab);
    QTRY_COMPARE(dlg.focusWidget(), static_cast<QWidget *>(dlg.btnDone()));
    QTest::keyClick(dlg.btnDone(), Qt::Key_Space);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(rig.configured, 1);
}

// A made-up /dev and /sys, as the kernel lays them out for a USB adapter.
void tst_frmSetComms::portTooltipsNameTheDeviceAndTheUsbProduct()
{
    Rig rig;
    rig.plug(9);
    QTemporaryDir root;
    QDir r(root.path());
    // The directory of the USB device. The attribute files go here, while the serial port sits two
    // levels below, in 1-2:1.0/ttyUSB0.
    const QString usb = QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb1/1-2");
    QVERIFY(r.mkpath(usb + QStringLiteral("/1-2:1.0/ttyUSB0")));
    for (const auto &[name, text] : {std::pair{"idVendor", "0403"},
                                     {"manufacturer", "FTDI"},
                                     {"product", "FT232R USB UART"}}) {
        QFile f(r.filePath(usb + u'/' + QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The files end in a newline, as those in sysfs do, and the tooltip expected below has
        // none in its product line.
        f.write(QByteArray(text) + '\n');
    }
    QVERIFY(r.mkpath(QStringLiteral("sys/class/tty/ttyUSB0")));
    // Leads from the port's class entry into the device tree. From there the product is found only
    // by climbing two directories to the one with the attribute files.
    QVERIFY(QFile::link(r.filePath(usb + QStringLiteral("/1-2:1.0/ttyUSB0")),
                        r.filePath(QStringLiteral("sys/class/tty/ttyUSB0/device"))));
    QVERIFY(r.mkpath(QStringLiteral("dev/serial/by-id")));
    QVERIFY(QFile::link(rig.ports[9]->slavePath(), r.filePath(QStringLiteral("dev/ttyUSB0"))));
    const QString byId =
        r.filePath(QStringLiteral("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0"));
    // A relative link resolves from its own folder: two steps up from dev/serial/by-id is dev,
    // where ttyUSB0 leads on to the pseudo-terminal of port 9.
    QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"), byId));
    QVERIFY(rig.map.add(4, byId));
    qputenv("BUSLINK_SYSTEM_ROOT", QFile::encodeName(root.path()));
    // Runs on an early return from a failed check as well, so the made-up root cannot leak into
    // later tests.
    const auto restore = qScopeGuard([] { qunsetenv("BUSLINK_SYSTEM_ROOT"); });

    frmSetComms dlg(nullptr, rig.hooks());
    QCOMPARE(items(dlg.cbPortSelect()), QStringList({"COM1", "COM4", "COM9"}));
    // Index 1 is COM4, after the current port COM1. The tooltip gives the mapped path first, then
    // in brackets the device that the links end at.
    const QString adapter = dlg.cbPortSelect()->itemData(1, Qt::ToolTipRole).toString();
    QCOMPARE(
        adapter,
        QStringLiteral("COM4: %1 (%2)\nFTDI FT232R USB UART").arg(byId, rig.ports[9]->slavePath()));
    // Port 9 is the same terminal, mapped by its own path and not through the adapter's links, so
    // it gets no product line.
    QCOMPARE(dlg.cbPortSelect()->itemData(2, Qt::ToolTipRole).toString(),
             QStringLiteral("COM9: ") + rig.ports[9]->slavePath());
    QVERIFY(dlg.cbPortSelect()->itemData(0, Qt::ToolTipRole).toString().contains(u"COM1"));
}

void tst_frmSetComms::deviceManagerCommand()
{
    Rig rig;
    // The folder name has an apostrophe, spaces and double quotes. The command must be quoted so
    // that splitting it gives the path back as one argument.
    QTemporaryDir odd(QDir::tempPath() + QStringLiteral("/it's a map \"here\"-XXXXXX"));
    qputenv("BUSLINK_PORTS_DIR", QFile::encodeName(odd.path()));
    QCOMPARE(ShellRoutines::splitCommandLine(frmSetComms::deviceManagerCommand()),
             QStringList({QStringLiteral("xdg-open"), odd.path()}));
    // A stored command replaces the default as a whole; the folder is not appended to it.
    rig.home.store(QStringLiteral("Device Manager"), QStringLiteral("cutecom -x"));
    QCOMPARE(frmSetComms::deviceManagerCommand(), QStringLiteral("cutecom -x"));
    qputenv("BUSLINK_PORTS_DIR", QFile::encodeName(rig.map.dir()));
}

// The double-click waits for the device manager, and the port watch goes on meanwhile.
void tst_frmSetComms::deviceManagerRunsWhileTheWatchGoesOn()
{
    Rig rig;
    const QString marker = rig.home.dir.filePath(QStringLiteral("device manager ran"));
    // The marker's name contains spaces, so it must be quoted to reach the command as one file.
    rig.home.store(QStringLiteral("Device Manager"),
                   QStringLiteral("touch ") + ShellRoutines::quoteArgument(marker));
    frmSetComms dlg(nullptr, rig.hooks());
    QVERIFY(showActive(dlg));
    QSignalSpy closed(&dlg, &frmSetComms::deviceManagerClosed);
    QTest::mouseDClick(dlg.lblPortChange(), Qt::LeftButton);
    // Already signalled when the double-click returns, because the handler does not come back
    // until the command has ended.
    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed.first().first().toBool(), true);
    QVERIFY(QFile::exists(marker));

    rig.home.store(QStringLiteral("Device Manager"), QStringLiteral("sleep 1"));
    // Lets a scan take the baseline before port 8 is plugged in, so that its arrival counts as a
    // change.
    QVERIFY(nextScan(dlg));
    // Fires about a quarter into the one-second sleep, which leaves several 100 ms ticks to notice
    // the port before the command ends.
    QTimer::singleShot(250, this, [&] { rig.plug(8); });
    QString reportedMeanwhile;
    // Keeps the label's text at the moment the command ends. Reading it after the double-click
    // would not show that the report came while the command was running.
    connect(&dlg, &frmSetComms::deviceManagerClosed, this,
            [&] { reportedMeanwhile = dlg.lblPortChange()->text(); });
    QTest::mouseDClick(dlg.lblPortChange(), Qt::LeftButton);
    QCOMPARE(closed.size(), 2);
    QCOMPARE(reportedMeanwhile, QStringLiteral("COM8"));
}

void tst_frmSetComms::deviceManagerThatCannotStart()
{
    Rig rig;
    MessageCatcher messages;
    rig.home.store(QStringLiteral("Device Manager"), QStringLiteral("/nonexistent/device-manager"));
    frmSetComms dlg(nullptr, rig.hooks());
    QVERIFY(showActive(dlg));
    QSignalSpy closed(&dlg, &frmSetComms::deviceManagerClosed);
    QTest::mouseDClick(dlg.lblPortChange(), Qt::LeftButton);
    QCOMPARE(closed.size(), 1);
    // The signal comes even when the command could not be started; its argument tells the two
    // cases apart.
    QCOMPARE(closed.first().first().toBool(), false);
    QVERIFY(settle(&dlg));
    // The failure is passed on by the signal alone: no message box appears and the dialog stays
    // open.
    QVERIFY(messages.messages.isEmpty());
    QVERIFY(dlg.isVisible());
}

// The test class is declared in a source file and not in a header, so its generated moc code has
// to be included after it.
QTEST_MAIN(tst_frmSetComms)
#include "tst_frmsetcomms.moc"
