/*
 * Ties the panel window to its session. Session signals redraw the display, update the LCD's
 * tooltip and close the window, while the window's own actions go back as calls on the session.
 * The window attaches itself on construction and detaches when closed or destroyed. Work that
 * needs a nested event loop is handed to runBetweenSteps, so that it does not hold up a poll step.
 */
#include "Form1.h"

#include "LcdSurface.h"
#include "MyButton.h"
#include "PanelSession.h"
#include "PanelSnapshot.h"
#include "VersionInfo.h"
#include "frmSetComms.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcPanel, "remotepanel.panel", QtWarningMsg)

namespace remotepanel {

Form1::Form1(PanelSession &session, QWidget *parent)
    : PanelView(parent, Qt::Window | Qt::FramelessWindowHint), m_session(session)
{
    setWindowTitle(VersionInfo::ProductName);
    setFocusPolicy(Qt::StrongFocus);
    connectControls();

    connect(&m_session, &PanelSession::displayChanged, this, &PanelView::setDisplay);
    connect(&m_session, &PanelSession::linkStateChanged, this, &Form1::showLinkStatus);
    // The window takes the focus back whenever one of its keys goes out.
    connect(&m_session, &PanelSession::commandSent, this, [this] { setFocus(); });
    connect(&m_session, &PanelSession::ended, this, &Form1::sessionEnded);
    m_session.attach(this);

    picLCD()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(picLCD(), &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The press that opens the menu may have started a window drag, and the popup can take the
        // release that would end it. Without this the window could go on following the mouse.
        m_dragging = false;
        lcdMenu()->popup(picLCD()->mapToGlobal(at));
    });

    // Key preview: the window sees every key before its controls do.
    qApp->installEventFilter(this);
}

Form1::~Form1()
{
    qApp->removeEventFilter(this);
    // Disconnecting before detaching keeps whatever the session emits from then on away from a
    // window that is being torn down.
    disconnect(&m_session, nullptr, this, nullptr);
    m_session.detach(this);
}

void Form1::Form_Load()
{
    show();
    m_dragging = false;
    m_session.start();
    showControls();
    // Read directly as well, so the tooltip is right even if starting the link emitted no change.
    showLinkStatus(m_session.linkStatus());
}

void Form1::DrawPanel()
{
    setDisplay(m_session.display());
}

bool Form1::ended() const
{
    return m_session.hasEnded();
}

void Form1::openSetup()
{
    // One dialog at a time. m_setup is a QPointer, so it turns null when the finished dialog is
    // deleted, and the next call can open a new one.
    if (m_setup || m_session.hasEnded()) return;
    // Shown modal without a nested event loop of its own: a click that arrives inside a poll
    // step's wait opens it, and the step, with the polling after it, goes on.
    m_setup = new frmSetComms(
        this, {[this] { return m_session.reconfigure(); },
               [this](std::function<void()> work) { m_session.runBetweenSteps(std::move(work)); }});
    connect(m_setup, &QDialog::finished, m_setup, &QObject::deleteLater);
    m_setup->placeBeside(this);
    m_setup->open();
}

frmSetComms *Form1::setupDialog() const
{
    return m_setup.data();
}

void Form1::showLinkStatus(const LinkStatus &status)
{
    // The LCD stays blank on a failure; its tooltip says why and what to do.
    picLCD()->setToolTip(status.sentence);
}

void Form1::sessionEnded()
{
    // Closing comes first, so the window has handled its close event by the time programEnded is
    // emitted.
    close();
    emit programEnded();
}

void Form1::closeEvent(QCloseEvent *event)
{
    event->accept();
    // The destructor detaches again, so detaching must stay harmless for a front end that is
    // already detached.
    m_session.detach(this);
}

void Form1::copyDisplayText()
{
    QGuiApplication::clipboard()->setText(m_session.display().text());
}

// A failure is logged in either case, so a caller that passes no why still leaves a trace of it.
bool Form1::writePicture(const QString &path, QString *why) const
{
    QImageWriter writer(path, "png");
    if (writer.write(PanelSnapshot::grab(*this))) return true;
    if (why) *why = writer.errorString();
    qCWarning(lcPanel, "%s: %s", qUtf8Printable(path), qUtf8Printable(writer.errorString()));
    return false;
}

void Form1::savePicture()
{
    // The file dialog waits in an event loop of its own: never inside a poll step.
    m_session.runBetweenSteps([self = QPointer<Form1>(this)] {
        // The work may run later than the request, when the window is gone or the session over;
        // the captured QPointer shows the first.
        if (!self || self->m_session.hasEnded()) return;
        QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        // The pictures folder can be unknown or not yet created; the dialog then starts in the
        // home folder.
        if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
        const QString name = QStringLiteral("tqv318-%1.png")
                                 .arg(QDateTime::currentDateTime().toString(
                                     QStringLiteral("yyyyMMdd-HHmmss")));
        const QString path = QFileDialog::getSaveFileName(
            self, tr("Save the panel as a picture"), QDir(folder).filePath(name),
            tr("PNG pictures (*.png)"));
        // The window may have been destroyed while the dialog's event loop ran, so self is tested
        // again before use. An empty path means the dialog was cancelled.
        if (!self || path.isEmpty()) return;
        QString why;
        if (!self->writePicture(path, &why))
            QMessageBox::warning(self, VersionInfo::ProductName,
                                 tr("The picture could not be saved: %1").arg(why));
    });
}

QMenu *Form1::lcdMenu()
{
    if (!m_lcdMenu) {
        m_lcdMenu = new QMenu(this);
        m_lcdMenu->setObjectName(QStringLiteral("lcdMenu"));
        QAction *copy = m_lcdMenu->addAction(QIcon::fromTheme(QStringLiteral("edit-copy")),
                                             tr("&Copy Display Text"), this,
                                             &Form1::copyDisplayText);
        // While the panel window has the focus, keyEvent consumes the keys and carries out the
        // copy and save itself. The shortcuts given here must therefore match the combinations
        // tested there.
        copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
        copy->setObjectName(QStringLiteral("copyDisplayText"));
        QAction *save = m_lcdMenu->addAction(QIcon::fromTheme(QStringLiteral("document-save-as")),
                                             tr("&Save Picture…"), this, &Form1::savePicture);
        save->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
        save->setObjectName(QStringLiteral("savePicture"));
    }
    return m_lcdMenu;
}

} // namespace remotepanel
