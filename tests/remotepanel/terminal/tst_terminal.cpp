// The flash update terminal's real window under the offscreen platform, with a loader played on
// a pseudo-terminal: wake-ups at their speeds, the Quick Flash fallback, file transfers and their
// failures, typed keys, the drawing rules read back from the picture, and a flooding loader.

#include "../PanelTestKit.h"
#include "MyButton.h"
#include "TerminalFixture.h"
#include "TerminalPicture.h"
#include "frmTerminal.h"

#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace terminaltest;
using remotepanel::frmTerminal;
using paneltest::click;

namespace {

const QByteArray Escape = "\x1b\x1b\r";

// A shown stand-in for the panel window that owns the terminal.
struct Bench
{
    explicit Bench(int port = 1) : home(port)
    {
        panel.resize(100, 100);
        panel.move(40, 30);
        panel.show();
        terminal = new frmTerminal(&panel);
    }
    ~Bench() { delete terminal; }
    // Loads the terminal and waits until the loader has had its escape sequence.
    bool load()
    {
        terminal->Form_Load();
        return QTest::qWaitFor([&] { return loader.all.endsWith(Escape); }, 5000);
    }
    // What the loader has received of all the terminal sent so far: a key typed now arrives
    // after it (and is left off).
    QByteArray receivedSoFar()
    {
        QTest::keyClick(terminal->P1(), Qt::Key_Z);
        if (!QTest::qWaitFor([&] { return loader.all.endsWith('z'); }, 5000))
            return "(the key typed never arrived)";
        return loader.all.chopped(1);
    }
    Home home;
    PeerLoader loader;
    QWidget panel;
    frmTerminal *terminal = nullptr;
    Dialogs dialogs;
};

// Rows of the picture as pixels; equal pictures show equal text.
QImage picture(frmTerminal *t)
{
    if (!QTest::qWaitFor([&] { return t->ReceiveBacklog.isEmpty(); }, 5000)) return QImage();
    return t->P1()->image();
}

} // namespace

class tst_Terminal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setApplicationDisplayName(QStringLiteral("TQV318 User Interface"));
    }

    // Every temporary folder of the tests is gone, and nothing wrote into one after it went.
    void cleanupTestCase()
    {
        const QStringList left = QDir(QDir::tempPath())
                                     .entryList({QStringLiteral("tst_terminal-*")},
                                                QDir::AllEntries | QDir::NoDotAndDotDot);
        QCOMPARE(left, QStringList());
    }

    void wakeUpAtItsSpeeds_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<char>("wake");
        QTest::addColumn<int>("wakeBaud");
        QTest::addColumn<int>("workBaud");
        QTest::addColumn<QString>("portPanel");
        QTest::newRow("Quick Flash at load")
            << 1 << '>' << 19200 << 115200 << QStringLiteral(" Com1:115200,n,8,1");
        QTest::newRow("Flash Update chosen")
            << 0 << '<' << 115200 << 19200 << QStringLiteral(" Com1:19200,n,8,1");
    }

    void wakeUpAtItsSpeeds()
    {
        QFETCH(int, mode);
        QFETCH(char, wake);
        QFETCH(int, wakeBaud);
        QFETCH(int, workBaud);
        QFETCH(QString, portPanel);
        Bench b;
        if (mode == 0) {
            QVERIFY(b.load());
            b.loader.forget();
            click(b.terminal->Option1(0));
            QVERIFY(QTest::qWaitFor([&] { return b.loader.all.endsWith(Escape); }, 5000));
        } else {
            QVERIFY(b.load());
        }
        using Byte = QPair<char, int>;
        const QList<Byte> expected{
            {wake, wakeBaud}, {'\x1b', workBaud}, {'\x1b', workBaud}, {'\r', workBaud}};
        QCOMPARE(b.loader.bytes(), expected);
        QCOMPARE(b.terminal->TerminalMode, int16_t(mode));
        QVERIFY(b.terminal->Option1(mode)->isChecked());
        QCOMPARE(b.terminal->statusText(1), QStringLiteral("Flash Update Terminal"));
        QCOMPARE(b.terminal->statusText(3), portPanel);
        QVERIFY(b.terminal->cmdSend()->isVisible());
        QVERIFY(!b.terminal->cmdAbort()->isVisible());
        QCOMPARE(b.terminal->windowTitle(), QStringLiteral("RemoteUI"));
        QCOMPARE(b.terminal->pos(), b.panel.pos());
    }

    // Characters of code 224 in Quick Flash: the fourth restarts it; four more within the 19
    // characters after a restart switch to Flash Update.
    void quickFlashFallback_data()
    {
        QTest::addColumn<QList<QByteArray>>("bursts"); // each after the previous wake-up
        QTest::addColumn<QByteArray>("wakes");         // the wake-ups that followed
        const QByteArray bad4(4, char(0xE0));
        QTest::newRow("fourth restarts Quick Flash") << QList<QByteArray>{bad4} << QByteArray(">");
        QTest::newRow("not in a row") << QList<QByteArray>{QByteArray("\xE0"
                                                                      "a\xE0"
                                                                      "b\xE0"
                                                                      "c\xE0")}
                                      << QByteArray(">");
        QTest::newRow("three do nothing") << QList<QByteArray>{bad4.left(3)} << QByteArray();
        QTest::newRow("again within 19 switches")
            << QList<QByteArray>{bad4, bad4} << QByteArray("><");
        QTest::newRow("again after 20 restarts")
            << QList<QByteArray>{bad4, QByteArray(20, 'a') + bad4} << QByteArray(">>");
    }

    void quickFlashFallback()
    {
        QFETCH(QList<QByteArray>, bursts);
        QFETCH(QByteArray, wakes);
        Bench b;
        QVERIFY(b.load());
        QByteArray seen;
        for (const QByteArray &burst : bursts) {
            b.loader.forget();
            b.loader.peer.write(burst);
            if (!QTest::qWaitFor([&] { return b.loader.all.endsWith(Escape); }, 1000)) break;
            seen += b.loader.all.at(0);
            QCOMPARE(b.loader.bytes().at(0).second, b.loader.all.at(0) == '<' ? 115200 : 19200);
        }
        QCOMPARE(seen, wakes);
        const int mode = wakes.endsWith('<') ? 0 : 1;
        QCOMPARE(b.terminal->TerminalMode, int16_t(mode));
        QVERIFY(b.terminal->Option1(mode)->isChecked());
    }

    // A mode chosen while another mode's start is still waiting: the last choice wins. The
    // second choice comes at a moment of the first start's sequence (once the loader has that
    // many of its bytes) or after a delay.
    void lastModeChoiceWins_data()
    {
        QTest::addColumn<int>("first"); // 1: Quick Flash at load; 0: Flash Update clicked
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("afterBytes"); // -1: after delayMs instead
        QTest::addColumn<int>("delayMs");
        const QString names[2] = {QStringLiteral("Flash Update"), QStringLiteral("Quick Flash")};
        const QString moments[3] = {QStringLiteral("its wake-up"), QStringLiteral("its escapes"),
                                    QStringLiteral("its carriage return")};
        for (const auto &[first, second] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
            const QString name = names[first] + QStringLiteral(", then ") + names[second];
            for (int bytes = 1; bytes <= 3; ++bytes)
                QTest::addRow("%s before %s", qPrintable(name), qPrintable(moments[bytes - 1]))
                    << first << second << bytes << 0;
        }
        for (int delay : {0, 10, 30, 50, 70, 100, 150})
            QTest::addRow("Quick Flash, then Flash Update %d ms later", delay)
                << 1 << 0 << -1 << delay;
        QTest::addRow("Flash Update, then Quick Flash 60 ms later") << 0 << 1 << -1 << 60;
    }

    void lastModeChoiceWins()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, afterBytes);
        QFETCH(int, delayMs);
        struct Expected
        {
            char wake;
            int wakeBaud;
            int workBaud;
        };
        const Expected modes[2] = {{'<', 115200, 19200}, {'>', 19200, 115200}};
        Bench b;
        if (first == 0) {
            QVERIFY(b.load());
            b.loader.forget();
        }
        bool chosen = false;
        const auto choose = [&] {
            if (chosen) return;
            chosen = true;
            click(b.terminal->Option1(second)); // runs the whole start, inside the first one's
        };
        QTimer atDelay;
        atDelay.setSingleShot(true);
        connect(&atDelay, &QTimer::timeout, choose);
        QMetaObject::Connection atBytes;
        if (afterBytes < 0) {
            atDelay.start(delayMs);
        } else {
            // From a timer of its own: the loader's read handler is no place for a whole start.
            atBytes = connect(&b.loader.peer, &testsupport::PtyPeer::received, [&] {
                if (b.loader.all.size() >= afterBytes) atDelay.start(0);
            });
        }
        if (first == 0)
            click(b.terminal->Option1(0));
        else
            b.terminal->Form_Load();
        QVERIFY(QTest::qWaitFor([&] { return chosen; }, 5000));
        disconnect(atBytes);
        // Every start has ended; a key typed now arrives after whatever they sent.
        QTest::keyClick(b.terminal->P1(), Qt::Key_Z);
        QVERIFY(QTest::qWaitFor([&] { return b.loader.all.endsWith('z'); }, 5000));

        // Each start ran whole, at its speeds: the loader takes a wake-up only at the start of
        // a line, and only once it works at the speed of the wake-up before.
        const Expected &want = modes[second];
        QList<QPair<char, int>> bytes = b.loader.bytes();
        QVERIFY(!bytes.isEmpty() && bytes.takeLast() == qMakePair('z', want.workBaud));
        while (!bytes.isEmpty()) {
            const char wake = bytes.first().first;
            QVERIFY(wake == '<' || wake == '>');
            const Expected &m = modes[wake == '<' ? 0 : 1];
            const QList<QPair<char, int>> start{{m.wake, m.wakeBaud},
                                                {'\x1b', m.workBaud},
                                                {'\x1b', m.workBaud},
                                                {'\r', m.workBaud}};
            // A carriage return that the next start's reopening overtakes is read at that
            // start's speed: a pseudo-terminal has nothing to drain before the port closes.
            if (bytes.size() > 4 && bytes.at(3).first == '\r') bytes[3].second = m.workBaud;
            QCOMPARE(bytes.mid(0, 4), start);
            bytes.remove(0, 4);
            if (bytes.isEmpty()) QCOMPARE(wake, want.wake); // the last choice came last
        }
        QCOMPARE(b.loader.peer.lineSettings().baud, want.workBaud);
        QCOMPARE(b.terminal->TerminalMode, int16_t(second));
        QVERIFY(b.terminal->Option1(second)->isChecked());
        QCOMPARE(b.terminal->statusText(3),
                 QStringLiteral(" Com1:%1,n,8,1").arg(want.workBaud));
        QVERIFY(b.dialogs.messages.isEmpty());
    }

    void transfer_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: the dialog is cancelled
        QTest::addColumn<bool>("acknowledging");
        QTest::addColumn<QByteArray>("sent"); // after the mode's start
        QTest::addColumn<QString>("message"); // part of it; empty: none
        QTest::addColumn<int>("icon");
        const int none = -1;
        QTest::newRow("three lines") << QByteArray("S1\r\nS2\r\nS3\r\n") << true
                                     << QByteArray("S1\rS2\rS3\r") << QString() << none;
        QTest::newRow("carriage returns alone, last line open")
            << QByteArray("S1\rS2\rS3") << true << QByteArray("S1\rS2\rS3\r") << QString() << none;
        QTest::newRow("silent loader")
            << QByteArray("S1\r\nS2\r\n") << false << QByteArray("S1\r") + Escape
            << QStringLiteral("Communications timed out") << int(QMessageBox::Warning);
        QTest::newRow("line of 201")
            << QByteArray("S1\r\n") + QByteArray(201, 'B') + "\r\nS3\r\n"
            << true << QByteArray("S1\r") + Escape
            << QStringLiteral("Invalid file format: line 2 of fw.txt is 201 characters long")
            << int(QMessageBox::NoIcon);
        QTest::newRow("line of 200") << QByteArray(200, 'B') + "\r\n"
                                     << true << QByteArray(200, 'B') + "\r" << QString() << none;
        QByteArray lineFeeds;
        for (int i = 0; i < 3; ++i)
            lineFeeds += QByteArray(80, char('a' + i)) + '\n';
        QTest::newRow("line feeds alone")
            << lineFeeds << true << Escape
            << QStringLiteral("line 1 of fw.txt is 243 characters long; a line of a flash file "
                              "holds at most 200. Its lines end with a line feed alone; the lines "
                              "of a flash file must end with CR or CR LF.")
            << int(QMessageBox::NoIcon);
        QTest::newRow("cancelled dialog") << QByteArray() << true << Escape << QString() << none;
    }

    void transfer()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, acknowledging);
        QFETCH(QByteArray, sent);
        QFETCH(QString, message);
        QFETCH(int, icon);
        Bench b;
        QVERIFY(b.load());
        b.loader.forget();
        b.loader.acknowledging = acknowledging;
        b.dialogs.chooseFile(file.isEmpty() ? QString()
                                            : b.home.file(QStringLiteral("fw.txt"), file));
        click(b.terminal->cmdSend()); // returns when the transfer has ended
        QCOMPARE(b.receivedSoFar(), sent);
        QCOMPARE(b.dialogs.fileDialogs, 1);
        QCOMPARE(b.dialogs.fileDialogTitle, QStringLiteral("Open File"));
        QCOMPARE(b.dialogs.fileDialogFilters, QStringList{QStringLiteral("Flash Files (*.txt)")});
        QCOMPARE(b.dialogs.fileDialogFolder, QDir::homePath());
        if (message.isEmpty()) {
            QVERIFY(b.dialogs.messages.isEmpty());
        } else {
            QCOMPARE(b.dialogs.messages.size(), 1);
            QVERIFY2(b.dialogs.messages[0].text.contains(message),
                     qPrintable(b.dialogs.messages[0].text));
            QCOMPARE(int(b.dialogs.messages[0].icon), icon);
            QCOMPARE(b.dialogs.messages[0].title, QStringLiteral("TQV318 User Interface"));
        }
        QVERIFY(b.terminal->cmdSend()->isVisible());
        QVERIFY(!b.terminal->cmdAbort()->isVisible());
        QVERIFY(b.terminal->statusText(2).isEmpty());
        QVERIFY(!b.terminal->progressBar()->isVisible());
        const QString stored =
            StoredSettings::GetSetting(StoredSettings::SettingsApp, StoredSettings::SettingsSection,
                                       QStringLiteral("Flash Path"), QString());
        QCOMPARE(stored, file.isEmpty() ? QString() : b.home.dir.path());
    }

    // Each line waits for the "." of the one before; the status bar shows how far it is.
    void eachLineWaitsForItsAcknowledgement()
    {
        Bench b;
        QVERIFY(b.load());
        b.loader.forget();
        b.loader.acknowledging = false;
        b.dialogs.chooseFile(b.home.file(QStringLiteral("fw.txt"), "L1\r\nL2\r\nL3\r\nL4\r\n"));
        b.dialogs.chooseFile(QString());
        Script s;
        QStringList seen;
        for (int n = 1; n <= 4; ++n) {
            const QByteArray upTo = [n] {
                QByteArray t;
                for (int i = 1; i <= n; ++i)
                    t += "L" + QByteArray::number(i) + '\r';
                return t;
            }();
            s.at(
                QStringLiteral("line %1").arg(n), [&, upTo] { return b.loader.all == upTo; },
                [&] {
                    seen << b.terminal->statusText(2) + QStringLiteral(" | ") +
                                b.terminal->progressBar()->text();
                    QVERIFY(b.terminal->cmdAbort()->isVisible());
                    QVERIFY(b.terminal->progressBar()->isVisible());
                    b.loader.peer.write(".");
                });
        }
        s.start();
        click(b.terminal->cmdSend());
        QVERIFY2(s.done() && s.failure().isEmpty(), qPrintable(s.failure()));
        QCOMPARE(seen.size(), 4);
        QVERIFY2(seen[0].startsWith(QStringLiteral("Line 1 of 4 | 0%")), qPrintable(seen[0]));
        QVERIFY2(seen[3].startsWith(QStringLiteral("Line 4 of 4 | 75%")), qPrintable(seen[3]));
        // No escape after a good end.
        QCOMPARE(b.receivedSoFar(), QByteArray("L1\rL2\rL3\rL4\r"));
        // The next dialog opens in the folder of the last file.
        click(b.terminal->cmdSend());
        QCOMPARE(b.dialogs.fileDialogFolder, b.home.dir.path());
    }

    // A path typed into the file dialog faster than the dialog reads its folder: its completion
    // list would open once the folder has been read, after the dialog closed. No list of the
    // dialog is on screen during the transfer, nor any dialog left to open one.
    void noFileDialogListDuringTheTransfer()
    {
        Bench b;
        QVERIFY(b.load());
        b.loader.forget();
        b.loader.acknowledging = false;
        QDir(b.home.dir.path()).mkdir(QStringLiteral("fw"));
        const QString path =
            b.home.file(QStringLiteral("fw/firmware.txt"), "L1\r\nL2\r\n");
        b.home.file(QStringLiteral("fw/firmware-old.txt"), "L0\r\n");
        b.dialogs.typeFile(path);
        const QString folder = QFileInfo(path).absolutePath();
        const auto popups = [] {
            QStringList shown;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowType() == Qt::Popup)
                    shown << QString::fromLatin1(w->metaObject()->className());
            return shown;
        };
        const auto fileDialogs = [] {
            int n = 0;
            for (QWidget *w : QApplication::allWidgets())
                n += qobject_cast<QFileDialog *>(w) != nullptr;
            return n;
        };
        QStringList seen;
        Script s;
        s.at(
            QStringLiteral("line 1, and the folder read or no dialog left to read it"),
            [&] {
                return b.loader.all == "L1\r" &&
                       (fileDialogs() == 0 || !popups().isEmpty() ||
                        b.dialogs.foldersListed.contains(folder));
            },
            [&] {
                seen = popups();
                click(b.terminal->cmdAbort());
            });
        s.start();
        click(b.terminal->cmdSend());
        QVERIFY2(s.done() && s.failure().isEmpty(), qPrintable(s.failure()));
        QCOMPARE(b.dialogs.fileDialogs, 1);
        QCOMPARE(seen, QStringList());
        QCOMPARE(fileDialogs(), 0);
        QCOMPARE(b.receivedSoFar(), QByteArray("L1\r") + Escape);
    }

    void abortEndsTheTransfer()
    {
        Bench b;
        QVERIFY(b.load());
        b.loader.forget();
        b.loader.acknowledging = false;
        b.dialogs.chooseFile(b.home.file(QStringLiteral("fw.txt"), "L1\r\nL2\r\n"));
        Script s;
        s.at(
            QStringLiteral("line 1"), [&] { return b.loader.all == "L1\r"; },
            [&] { click(b.terminal->cmdAbort()); });
        s.start();
        click(b.terminal->cmdSend());
        QVERIFY2(s.done() && s.failure().isEmpty(), qPrintable(s.failure()));
        QVERIFY(QTest::qWaitFor([&] { return b.loader.all.size() >= 6; }, 5000));
        QCOMPARE(b.loader.all, QByteArray("L1\r") + Escape);
        QVERIFY(b.dialogs.messages.isEmpty());
        QVERIFY(b.terminal->cmdSend()->isVisible());
    }

    // Files that never end or block when read are refused before a byte of them is read.
    void fileThatIsNotRegular_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to an endless device") << QStringLiteral("link");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
    }

    void fileThatIsNotRegular()
    {
        QFETCH(QString, kind);
        Bench b;
        QVERIFY(b.load());
        b.loader.forget();
        const QString path = b.home.dir.filePath(QStringLiteral("fw.txt"));
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        const QString name = QStringLiteral("fw.txt");
        b.dialogs.chooseFile(path);
        click(b.terminal->cmdSend());
        QCOMPARE(b.dialogs.fileDialogs, 1);
        QCOMPARE(b.dialogs.messages.size(), 1);
        QCOMPARE(b.dialogs.messages[0].text,
                 QStringLiteral("Cannot open %1: not a regular file").arg(name));
        QCOMPARE(b.receivedSoFar(), Escape);
        QVERIFY(b.terminal->cmdSend()->isVisible());
    }

    // The counting pass over a file far too big to count in a moment: the window goes on, and
    // Abort or Done end the transfer at once, before any line went out.
    void endedWhileCounting_data()
    {
        QTest::addColumn<bool>("done"); // Done instead of Abort
        QTest::newRow("Abort") << false;
        QTest::newRow("Done") << true;
    }

    void endedWhileCounting()
    {
        QFETCH(bool, done);
        Bench b;
        QVERIFY(b.load());
        b.loader.forget();
        const QString path = b.home.file(QStringLiteral("fw.txt"), "L1\r\n");
        // A terabyte without a block on disk: its holes read as zeros, for minutes.
        if (!QFile::resize(path, qint64(1) << 40)) QSKIP("no sparse files here");
        b.dialogs.chooseFile(path);
        Script s;
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        s.at(
            QStringLiteral("counting"),
            [&] { return b.terminal->statusText(2) == QStringLiteral("Reading fw.txt..."); },
            [&] { ticker.start(1); });
        s.at(
            QStringLiteral("the window's timers running meanwhile"), [&] { return ticks >= 3; },
            [&] { click(done ? b.terminal->cmdExit() : b.terminal->cmdAbort()); });
        s.start();
        click(b.terminal->cmdSend()); // returns when the transfer has ended
        QVERIFY2(s.done() && s.failure().isEmpty(), qPrintable(s.failure()));
        QVERIFY(b.dialogs.messages.isEmpty());
        if (done) {
            QVERIFY(!b.terminal->isVisible());
            QVERIFY(b.loader.all.isEmpty());
        } else {
            QCOMPARE(b.receivedSoFar(), Escape);
            QVERIFY(b.terminal->cmdSend()->isVisible());
            QVERIFY(b.terminal->statusText(2).isEmpty());
        }
    }

    // A file written to while it is sent is reported, and nothing of it goes out after the
    // change.
    void fileChangedWhileSent_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("appended to") << QStringLiteral("append");
        QTest::newRow("cut short") << QStringLiteral("truncate");
        QTest::newRow("replaced under its name") << QStringLiteral("replace");
    }

    void fileChangedWhileSent()
    {
        QFETCH(QString, change);
        Bench b;
        QVERIFY(b.load());
        b.loader.forget();
        b.loader.acknowledging = false;
        const QString path = b.home.file(QStringLiteral("fw.txt"), "L1\r\nL2\r\nL3\r\n");
        b.dialogs.chooseFile(path);
        Script s;
        s.at(
            QStringLiteral("line 1"), [&] { return b.loader.all == "L1\r"; },
            [&] {
                if (change == QLatin1String("append")) {
                    QFile f(path);
                    QVERIFY(f.open(QIODevice::Append));
                    f.write("L4\r\n");
                } else if (change == QLatin1String("truncate")) {
                    QVERIFY(QFile::resize(path, 4));
                } else {
                    const QString next = b.home.file(QStringLiteral("next.txt"), "N1\r\n");
                    QVERIFY(::rename(QFile::encodeName(next).constData(),
                                     QFile::encodeName(path).constData()) == 0);
                }
                b.loader.peer.write(".");
            });
        s.start();
        click(b.terminal->cmdSend());
        QVERIFY2(s.done() && s.failure().isEmpty(), qPrintable(s.failure()));
        QCOMPARE(b.dialogs.messages.size(), 1);
        QCOMPARE(b.dialogs.messages[0].text,
                 QStringLiteral("fw.txt changed while it was being sent: 1 of its 3 lines were "
                                "sent; send it again."));
        QCOMPARE(b.receivedSoFar(), QByteArray("L1\r") + Escape);
    }

    // A mode chosen during a transfer ends it: the loader gets the new mode's start and
    // nothing after it, and the ended transfer says nothing.
    void modeChosenDuringTheTransfer_data()
    {
        QTest::addColumn<bool>("counting"); // while the file is counted, else in a line's wait
        QTest::newRow("waiting for a line's acknowledgement") << false;
        QTest::newRow("counting the file") << true;
    }

    void modeChosenDuringTheTransfer()
    {
        QFETCH(bool, counting);
        Bench b;
        QVERIFY(b.load());
        b.loader.forget();
        b.loader.acknowledging = false;
        const QString path = b.home.file(QStringLiteral("fw.txt"), "L1\r\nL2\r\n");
        if (counting && !QFile::resize(path, qint64(1) << 40)) QSKIP("no sparse files here");
        b.dialogs.chooseFile(path);
        Script s;
        s.at(
            QStringLiteral("the transfer under way"),
            [&] {
                return counting ? b.terminal->statusText(2) == QStringLiteral("Reading fw.txt...")
                                : b.loader.all == "L1\r";
            },
            [&] { click(b.terminal->Option1(0)); });
        s.start();
        click(b.terminal->cmdSend());
        QVERIFY2(s.done() && s.failure().isEmpty(), qPrintable(s.failure()));
        const QByteArray sent = b.receivedSoFar();
        QCOMPARE(sent.mid(sent.indexOf('<')), QByteArray("<") + Escape);
        QCOMPARE(b.loader.peer.lineSettings().baud, 19200);
        QCOMPARE(b.dialogs.messages.size(), 0);
        QVERIFY(b.terminal->cmdSend()->isVisible());
        QVERIFY(!b.terminal->sending());
    }

    void portThatDoesNotExistAtLoad()
    {
        Bench b(7);
        b.terminal->Form_Load();
        QCOMPARE(b.dialogs.messages.size(), 1);
        QCOMPARE(b.dialogs.messages[0].text, QStringLiteral("The selected Port7 is unavailable"));
        QCOMPARE(b.dialogs.messages[0].icon, QMessageBox::Critical);
        QCOMPARE(b.dialogs.messages[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(b.dialogs.messages[0].format, Qt::PlainText);
        QVERIFY(b.terminal->isVisible());
        QVERIFY(!b.terminal->Option1(0)->isChecked() && !b.terminal->Option1(1)->isChecked());
        // COM1 is there, but it is not the stored port: what the test writes to it now is the
        // first thing its peer reads.
        {
            const int fd = ::open(QFile::encodeName(b.loader.peer.slavePath()).constData(),
                                  O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "!", 1), ssize_t(1));
            ::close(fd);
        }
        QVERIFY(QTest::qWaitFor([&] { return !b.loader.all.isEmpty(); }, 5000));
        QCOMPARE(b.loader.all, QByteArray("!"));
        b.loader.forget();
        // Choosing a mode tries again, and says so again.
        click(b.terminal->Option1(1));
        QCOMPARE(b.dialogs.messages.size(), 2);
        QCOMPARE(b.dialogs.messages[1].text, QStringLiteral("The selected Port7 is unavailable"));
        QVERIFY(b.terminal->isVisible());
        QCOMPARE(b.terminal->statusText(3), QStringLiteral(" Com7: closed"));
        // A file sent to the closed port: one message that says so, and no escape after it.
        b.dialogs.chooseFile(b.home.file(QStringLiteral("fw.txt"), "L1\r\n"));
        click(b.terminal->cmdSend());
        QCOMPARE(b.dialogs.messages.size(), 3);
        QVERIFY2(
            b.dialogs.messages[2].text.startsWith(QStringLiteral("Cannot send line 1 to Port7")),
            qPrintable(b.dialogs.messages[2].text));
        QVERIFY(b.terminal->cmdSend()->isVisible());
    }

    void keysGoToTheLoader()
    {
        Bench b;
        QVERIFY(b.load());
        b.loader.forget();
        QWidget *p1 = b.terminal->P1();
        QVERIFY(p1->hasFocus());
        QTest::keyClicks(p1, QStringLiteral("ab"));
        QTest::keyClick(p1, Qt::Key_Tab);
        QTest::keyClick(p1, Qt::Key_Backspace);
        QTest::keyClick(p1, Qt::Key_Return);
        QTest::keyClick(p1, Qt::Key_Escape);
        QCOMPARE(b.receivedSoFar(), QByteArray("ab\r\x1b"));
        QVERIFY(p1->hasFocus()); // Tab stays in the terminal
    }

    // What the loader sends, drawn: each case and the text it must look exactly like.
    void drawingRules_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QByteArray>("looksLike");
        QTest::newRow("tab is never drawn") << QByteArray("A\tB\n") << QByteArray("AB\n");
        QTest::newRow("carriage return overwrites")
            << QByteArray("ABC\rX\n") << QByteArray("XBC\n");
        QTest::newRow("carriage return keeps the wrap count")
            << QByteArray("ABC\rX") + "Y" + "Z" << QByteArray("X") + "Y" + "\nZ";
        QTest::newRow("scroll") << QByteArray("S") << QByteArray("T");
    }

    void drawingRules()
    {
        QFETCH(QByteArray, received);
        QFETCH(QByteArray, looksLike);
        Bench b;
        QVERIFY(b.load());
        frmTerminal *t = b.terminal;
        const int width = t->LineWidth;
        const int rows = t->P1()->innerSize().height() / t->LineHeight;
        QVERIFY(width > 10 && rows > 3);
        QCOMPARE(t->P1()->innerSize().height(), rows * t->LineHeight);
        const auto expand = [&](QByteArray text) {
            // ABC, CR, X: the count is 4; Y fills the line up to the wrap.
            if (QTest::currentDataTag() ==
                QByteArrayLiteral("carriage return keeps the wrap count"))
                text.replace("Y", QByteArray(width - 4, 'y'));
            if (text == "S" || text == "T") {
                const bool all = text == "S";
                QByteArray lines;
                const int total = rows + 12;
                // Printing never reaches the bottom row: rows - 2 lines stay in view.
                for (int i = all ? 1 : total - rows + 3; i <= total; ++i)
                    lines += "line " + QByteArray::number(i) + "\r\n";
                return lines;
            }
            return text;
        };
        t->P1()->clear();
        t->Column = 0;
        t->QueueReceived(expand(received));
        const QImage got = picture(t);
        t->P1()->clear();
        t->Column = 0;
        t->QueueReceived(expand(looksLike));
        const QImage want = picture(t);
        QVERIFY(got == want);
        // Something was drawn, and the bottom row never is.
        QImage black(got.size(), got.format());
        black.fill(Qt::black);
        QVERIFY(got != black);
        const QImage bottom = got.copy(0, (rows - 1) * t->LineHeight, got.width(), t->LineHeight);
        for (int y = 0; y < bottom.height(); ++y)
            for (int x = 0; x < bottom.width(); ++x)
                QCOMPARE(bottom.pixel(x, y) & 0xFFFFFF, 0u);
    }

    // A full line wraps: its last cell is drawn, and the next character starts the next line.
    void wrapAtLineWidth()
    {
        Bench b;
        QVERIFY(b.load());
        frmTerminal *t = b.terminal;
        const int w = t->P1()->textWidth(QStringLiteral("W"));
        const auto inked = [&](const QImage &img, int row, int col) {
            for (int y = row * t->LineHeight; y < (row + 1) * t->LineHeight; ++y)
                for (int x = col * w; x < (col + 1) * w; ++x)
                    if (img.pixel(x, y) & 0xFFFFFF) return true;
            return false;
        };
        t->QueueReceived(QByteArray(t->LineWidth, 'W') + "WW");
        const QImage img = picture(t);
        QVERIFY(inked(img, 0, t->LineWidth - 1));
        QVERIFY(inked(img, 1, 0));
        QVERIFY(inked(img, 1, 1));
        QVERIFY(!inked(img, 1, 2));
        QCOMPARE(t->Column, int16_t(2));
    }

    void doubleClickClears()
    {
        Bench b;
        QVERIFY(b.load());
        b.terminal->QueueReceived("hello");
        const QImage drawn = picture(b.terminal);
        QTest::mouseDClick(b.terminal->P1(), Qt::LeftButton);
        QCOMPARE(b.terminal->P1()->pen(), QPoint(0, 0));
        QCOMPARE(b.terminal->Column, int16_t(5));
        QVERIFY(b.terminal->P1()->image() != drawn);
    }

    void resizeRule()
    {
        Bench b;
        QVERIFY(b.load());
        frmTerminal *t = b.terminal;
        t->resize(300, 200); // too small: held at the least size
        QVERIFY(QTest::qWaitFor([&] { return t->frameGeometry().width() >= 538; }));
        QVERIFY(t->frameGeometry().height() >= 453);
        t->resize(900, 700);
        QVERIFY(QTest::qWaitFor([&] { return t->width() == 900; }));
        const QSize inner = t->P1()->innerSize();
        QCOMPARE(inner.height() % t->LineHeight, 0);
        QCOMPARE(t->P1()->width(), t->frameGeometry().width() - 40);
        QCOMPARE(int(t->LineWidth), inner.width() / t->P1()->textWidth(QStringLiteral("W")));
    }

    // A loader that sends faster than the display draws: the backlog stays bounded and the
    // window keeps answering.
    void floodingLoader()
    {
        Bench b;
        QVERIFY(b.load());
        frmTerminal *t = b.terminal;
        const QByteArray text = QByteArray("flood line of text 0123456789\r\n").repeated(200);
        qint64 written = 0;
        int full = 0;
        qsizetype largest = 0;
        int largestHeld = 0;
        QTimer pump;
        pump.setInterval(1);
        connect(&pump, &QTimer::timeout, [&] {
            for (int i = 0; i < 16; ++i) {
                const ssize_t n = ::write(b.loader.peer.masterFd(), text.constData(), text.size());
                if (n <= 0) {
                    full += errno == EAGAIN;
                    break;
                }
                written += n;
            }
            largest = std::max(largest, t->ReceiveBacklog.size());
            largestHeld = std::max(largestHeld, t->MSCommFlash()->inBufferCount().value_or(0));
        });
        pump.start();
        int ticks = 0;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] { ++ticks; });
        answer.start(20);
        QTest::qWait(1500);
        pump.stop();
        answer.stop();
        qInfo("written %lld bytes in 1.5 s (line full %d times); backlog at most %lld, port at "
              "most %d; %d ticks",
              written, full, qlonglong(largest), largestHeld, ticks);
        QVERIFY(full > 0); // the terminal, not the writer, set the pace
        QVERIFY(largest <= frmTerminal::RtsRaiseBacklog + 2 * frmTerminal::ReceiveBufferSize);
        QVERIFY(largestHeld <= 2 * frmTerminal::ReceiveBufferSize);
        QVERIFY(ticks > 20); // timers of the window still ran
        // And a click still starts a mode under the flood.
        click(t->Option1(0));
        QCOMPARE(t->TerminalMode, int16_t(0));
    }
};

QTEST_MAIN(tst_Terminal)
#include "tst_terminal.moc"
