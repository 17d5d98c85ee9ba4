// The program's message boxes, from the real setup dialog and the real terminal, named as the
// program names itself (no display name): each is titled with the program's title.

#include "MyButton.h"
#include "SharedValues.h"
#include "StoredSettings.h"
#include "frmSetComms.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

class tst_MessageTitles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QApplication::setApplicationName(u"remotepanel"_s);
        // Each row closes its windows while the test goes on, and that must not ask the
        // application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        // Set before any window of the program exists, so that settings looked up through this
        // variable land in the temporary directory and not in the user's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
        qputenv("BUSLINK_PORTS_DIR", QFile::encodeName(m_home.filePath(u"ports"_s)));
    }
    void boxTitle_data();
    void boxTitle();

private:
    QTemporaryDir m_home;
};

void tst_MessageTitles::boxTitle_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("text");
    QTest::newRow("setup: refused port entry")
        << u"setup"_s << u"Invalid port entry\nOnly COM1 to COM16 are allowed."_s;
    QTest::newRow("terminal: no such port") << u"terminal"_s
                                            << u"The selected Port1 is unavailable"_s;
}

void tst_MessageTitles::boxTitle()
{
    QFETCH(QString, window);
    QFETCH(QString, text);
    // Starts each row from default values, so nothing the setup row leaves behind reaches the
    // terminal row.
    shared() = SharedValues{};
    QStringList seen;
    QTimer answer;
    // A modal box can hold up the code that opened it until it is answered. The timer also fires
    // inside the box's own event loop, so it can record and dismiss the box from there.
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // Title and text are joined with '|', so one comparison at the end covers both.
            seen << box->windowTitle() + u'|' + box->text();
            box->reject();
        }
    });
    answer.start(5);

    QWidget panel;
    panel.show();
    if (window == u"setup"_s) {
        remotepanel::frmSetComms dlg(&panel, {[] { return true; }, {}});
        dlg.show();
        dlg.cbPortSelect()->setEditText(u"COM40"_s);
        QTest::mouseClick(dlg.btnDone(), Qt::LeftButton, {}, dlg.btnDone()->rect().center());
    } else {
        remotepanel::frmTerminal terminal(&panel);
        terminal.Form_Load();
    }
    // Allows for a box that opens only once events are processed; it also keeps constFirst() below
    // from reading an empty list.
    QTRY_VERIFY(!seen.isEmpty());
    QCOMPARE(seen.constFirst(), u"TQV318 User Interface|"_s + text);
}

QTEST_MAIN(tst_MessageTitles)
#include "tst_messagetitles.moc"
