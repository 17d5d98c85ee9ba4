#include "frmTerminal.h"

#include "FirmwareFile.h"
#include "LineCount.h"
#include "MyButton.h"
#include "ProgramMessage.h"
#include "SharedValues.h"
#include "StoredSettings.h"
#include "TerminalButton.h"
#include "TerminalPicture.h"
#include "TransferProgress.h"
#include "Wait.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QStatusBar>
#include <cmath>

Q_LOGGING_CATEGORY(lcTerminal, "remotepanel.terminal", QtWarningMsg)

using buslink::SerialComm;

namespace remotepanel {

namespace {

// Places at 96 dpi.
constexpr QRect cmdSendPlace(0, 0, 77, 40);
constexpr QRect cmdExitPlace(77, 0, 67, 40);
constexpr QRect option0Place(197, 24, 105, 17);
constexpr QRect option1Place(301, 24, 97, 17);
constexpr QRect P1Place(16, 57, 497, 329);
constexpr QSize DesignSize(530, 426);
constexpr QSize MinimumOuterSize(538, 453);
constexpr int StatusBarHeight = 24;
constexpr int PictureLines = 25;
constexpr int ProgressIntervalMs = 200;
constexpr int ProgressSteps = 10000;

struct Mode
{
    const char *wakeSettings;
    char wakeCharacter;
    const char *workSettings;
};
constexpr Mode modes[2] = {
    {"115200,n,8,1", '<', "19200,n,8,1"}, // Flash Update
    {"19200,n,8,1", '>', "115200,n,8,1"}, // Quick Flash
};

const QString FlashPathKey = QStringLiteral("Flash Path");

} // namespace

frmTerminal::frmTerminal(QWidget *panel)
    : QWidget(panel, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_panel(panel)
{
    setWindowTitle(QStringLiteral("RemoteUI"));
    // Closing it hands back to the probe, which decides whether the program ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(DesignSize);
    buildControls();

    m_comm = SerialComm::create(QStringLiteral("MSCommFlash"), this);
    m_comm->setInputMode(0);
    m_comm->setInputLen(1);
    m_comm->setRThreshold(1);
    m_comm->setSThreshold(0);
    m_comm->setOutBufferSize(512);
    m_comm->setInBufferSize(ReceiveBufferSize);
    connect(m_comm.get(), &SerialComm::OnComm, this, &frmTerminal::MSCommFlash_OnComm);

    m_Timer1.setTimerType(Qt::PreciseTimer);
    connect(&m_Timer1, &QTimer::timeout, this, &frmTerminal::Timer1_Timer);
    m_Timer2.setInterval(10);
    connect(&m_Timer2, &QTimer::timeout, this, &frmTerminal::Timer2_Timer);
}

frmTerminal::~frmTerminal() = default;

void frmTerminal::buildControls()
{
    m_cmdSend = makeTerminalButton(this, QStringLiteral("cmdSend"), tr("&Send File"), cmdSendPlace);
    m_cmdAbort =
        makeTerminalButton(this, QStringLiteral("cmdAbort"), tr("&Abort Send"), cmdSendPlace);
    m_cmdExit = makeTerminalButton(this, QStringLiteral("cmdExit"), tr("&Done"), cmdExitPlace);
    m_cmdAbort->hide();
    connect(m_cmdSend, &MyButton::clicked, this, [this] {
        SendFlashFile();
        if (!m_unloaded) m_P1->setFocus();
    });
    connect(m_cmdAbort, &MyButton::clicked, this, [this] { AbortSend = true; });
    connect(m_cmdExit, &MyButton::clicked, this, &frmTerminal::cmdExit_Click);

    m_options = new QButtonGroup(this);
    const QString captions[2] = {tr("&Flash Update"), tr("&Quick Flash")};
    const QRect places[2] = {option0Place, option1Place};
    for (int i = 0; i < 2; ++i) {
        auto *option = new QRadioButton(captions[i], this);
        option->setObjectName(QStringLiteral("Option1(%1)").arg(i));
        option->setGeometry(places[i]);
        m_options->addButton(option, i);
    }
    // A click on the chosen mode starts it again: the way to retry after a port failure.
    connect(m_options, &QButtonGroup::idClicked, this, &frmTerminal::Option1_Click);

    m_P1 = new TerminalPicture(this);
    m_P1->setObjectName(QStringLiteral("P1"));
    m_P1->setGeometry(P1Place);
    connect(m_P1, &TerminalPicture::keyPressed, this, &frmTerminal::P1_KeyPress);
    connect(m_P1, &TerminalPicture::doubleClicked, this, &frmTerminal::P1_DblClick);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    // The window's edges resize it; a grip would take room from the panels.
    m_statusBar->setSizeGripEnabled(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(8);
    m_statusBar->setFont(mono);
    m_panelTitle = new QLabel(tr("Flash Update Terminal"), m_statusBar);
    m_panelProgress = new QLabel(m_statusBar);
    // The progress gives way first when the window is narrow; the port stays readable.
    m_panelProgress->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_progressBar = new QProgressBar(m_statusBar);
    m_progressBar->setFixedWidth(56);
    m_progressBar->setFormat(QStringLiteral("%p%"));
    m_progressBar->hide();
    m_panelPort = new QLabel(m_statusBar);
    m_panelPort->setContentsMargins(0, 0, 4, 0);
    m_statusBar->addWidget(m_panelTitle);
    m_statusBar->addWidget(m_panelProgress, 1);
    m_statusBar->addWidget(m_progressBar);
    m_statusBar->addPermanentWidget(m_panelPort);
}

QRadioButton *frmTerminal::Option1(int index) const
{
    return qobject_cast<QRadioButton *>(m_options->button(index));
}

QString frmTerminal::statusText(int panel) const
{
    switch (panel) {
    case 1:
        return m_panelTitle->text();
    case 2:
        return m_panelProgress->text();
    case 3:
        return m_panelPort->text();
    }
    return QString();
}

int frmTerminal::storedPort() const
{
    return StoredSettings::LinkPort();
}

void frmTerminal::Form_Load()
{
    if (m_panel) move(m_panel->pos());
    MinPictureWidth = m_P1->width();
    Column = 0;
    BadCharCount = 0;
    RetryCountdown = 0;
    QuitOnClose = true;
    m_cmdSend->show();
    TerminalMode = 1;
    m_Timer2.start();
    show();

    // The window grows to hold 25 lines, so that none of them lies under the status bar.
    LineHeight = m_P1->textHeight(QStringLiteral("My"));
    const int pictureHeight = PictureLines * LineHeight + 2 * m_P1->border();
    const int extraHeight = frameGeometry().height() - height();
    resize(width(), m_P1->y() + pictureHeight + 68 - extraHeight);

    m_comm->setCommPort(storedPort());
    m_settings = QStringLiteral("115200,n,8,1");
    m_comm->setSettings(m_settings);
    if (!m_comm->portOpen().value_or(false) && !openPort(m_settings, true)) return;

    Option1(TerminalMode)->setChecked(true);
    Option1_Click(TerminalMode);
}

void frmTerminal::Option1_Click(int index)
{
    TerminalMode = int16_t(index);
    StartMode();
}

bool frmTerminal::openPort(const QString &settings, bool atLoad)
{
    m_settings = settings;
    m_comm->setSettings(settings);
    if (m_comm->setPortOpen(true)) {
        m_portLost = false;
        return true;
    }
    // A start that a newer choice follows leaves the telling to that one.
    if (!m_startAgain) reportOpenFailure(atLoad);
    ShowPortStatus();
    return false;
}

void frmTerminal::StartMode()
{
    if (m_unloaded) return;
    // A mode chosen while a start runs (an option clicked, the Quick Flash fallback, both from
    // inside its waits) starts once it has ended: the loader takes a wake-up only at the start
    // of a line and once it works at the speed of the one before, so each start runs whole,
    // and the last choice comes last.
    if (m_starting) {
        m_startAgain = true;
        return;
    }
    m_starting = true;
    do {
        m_startAgain = false;
        startOnce();
    } while (m_startAgain && !m_unloaded);
    m_starting = false;
}

void frmTerminal::startOnce()
{
    ++m_modeStart;
    // A loader started again forgets the file it was taking: a transfer under way ends here,
    // without a word or an escape of its own after this start's.
    if (m_sending) {
        AbortSend = true;
        m_transferSuperseded = true;
    }
    const Mode &mode = modes[TerminalMode == 0 ? 0 : 1];
    m_cmdAbort->hide();
    m_cmdSend->show();
    if (m_comm->portOpen().value_or(false)) m_comm->setPortOpen(false);

    m_comm->setCommPort(storedPort());
    if (!openPort(QString::fromLatin1(mode.wakeSettings), false)) return;
    if (!output(QByteArray(1, mode.wakeCharacter))) return;
    restartTimer1(20);
    waitUntil([this] { return TickFlag; });
    if (m_unloaded) return;

    if (m_comm->portOpen().value_or(false)) m_comm->setPortOpen(false);
    m_comm->setCommPort(storedPort());
    m_comm->setSettings(QString::fromLatin1(mode.workSettings));
    m_comm->setRTSEnable(true);
    if (!openPort(QString::fromLatin1(mode.workSettings), false)) return;
    ShowPortStatus();

    m_P1->setFocus();
    m_P1->clear();
    SendEscape();
}

void frmTerminal::SendEscape()
{
    if (m_unloaded) return;
    // A mode started during the sequence sends a sequence of its own, at its own speed.
    const quint32 start = m_modeStart;
    const auto superseded = [this, start] { return m_unloaded || m_modeStart != start; };
    if (!output("\x1b")) return;
    restartTimer1(50);
    waitUntil([this] { return TickFlag; }, superseded);
    if (superseded() || !output("\x1b")) return;
    waitUntil([this] { return !TickFlag; }, superseded);
    if (superseded()) return;
    output("\r");
}

void frmTerminal::restartTimer1(int intervalMs)
{
    m_Timer1.stop();
    TickFlag = false;
    m_Timer1.setInterval(intervalMs);
    m_Timer1.start();
}

void frmTerminal::Timer1_Timer()
{
    TickFlag = !TickFlag;
}

void frmTerminal::waitUntil(const std::function<bool()> &done,
                            const std::function<bool()> &abandoned)
{
    const auto over = [&] { return done() || m_unloaded || (abandoned && abandoned()); };
    // Looks before it runs anything; blocks in the event dispatcher between events, without a
    // limit: the timer that ends the wait is one of them.
    if (over()) return;
    buslink::Wait(this, std::nullopt).until([&](const buslink::Wait &) { return over(); });
}

bool frmTerminal::output(const QByteArray &data, bool report)
{
    if (m_comm->output(data)) return true;
    if (report && !m_portLost && !m_startAgain) reportWriteFailure();
    return false;
}

void frmTerminal::message(int icon, const QString &text, int buttons)
{
    ProgramMessage::show(this, QMessageBox::Icon(icon), text,
                         buttons ? QMessageBox::StandardButtons(buttons) : QMessageBox::Ok);
}

void frmTerminal::reportOpenFailure(bool atLoad)
{
    const QString text =
        m_comm->error() == SerialComm::InvalidPortNumber
            ? tr("The selected Port%1 is unavailable").arg(m_comm->commPort())
            : m_comm->errorString(); // permission and a busy port say why, and the cure
    qCInfo(lcTerminal) << "COM" << m_comm->commPort() << "not opened:" << m_comm->errorString();
    message(QMessageBox::Critical, text,
            atLoad ? int(QMessageBox::Ok | QMessageBox::Cancel) : int(QMessageBox::Ok));
}

void frmTerminal::reportWriteFailure()
{
    const int port = m_comm->commPort();
    const QString text =
        m_comm->error() == SerialComm::PortNotOpen
            ? tr("The selected Port%1 is not open. Choose Flash Update or Quick Flash to open it "
                 "again.")
                  .arg(port)
            : tr("Cannot send to Port%1: %2").arg(port).arg(m_comm->errorString());
    message(QMessageBox::Critical, text);
}

void frmTerminal::ShowPortStatus()
{
    const bool open = m_comm->portOpen().value_or(false);
    m_panelPort->setText(open ? QStringLiteral(" Com%1:%2").arg(m_comm->commPort()).arg(m_settings)
                              : tr(" Com%1: closed").arg(m_comm->commPort()));
}

void frmTerminal::MSCommFlash_OnComm()
{
    switch (m_comm->commEvent()) {
    case SerialComm::EvReceive:
        receive();
        break;
    case SerialComm::EvDcb:
        portLost();
        break;
    default:
        break;
    }
}

void frmTerminal::portLost()
{
    // The device failed and the port is closed; the window stays, and a mode click opens it
    // again once the adapter is back.
    AbortSend = true;
    m_portLost = true;
    ShowPortStatus();
    m_panelProgress->setText(tr("Port lost: choose a mode to open it again, or Done"));
    message(QMessageBox::Critical, tr("Com Port Device Error!"));
}

void frmTerminal::receive()
{
    if (!m_comm->rtsEnable()) return; // left unread until the backlog has drained
    for (;;) {
        const std::optional<int> waiting = m_comm->inBufferCount();
        if (!waiting || *waiting <= 0) return;
        // A loader faster than the display is held back, whether the port or the backlog fills.
        if ((*waiting > RtsDropCount || ReceiveBacklog.size() >= RtsRaiseBacklog) &&
            m_comm->rtsEnable())
            m_comm->setRTSEnable(false);
        m_comm->setInputLen(1);
        const std::optional<QByteArray> got = m_comm->input();
        const char c = got && !got->isEmpty() ? got->at(0) : ' ';
        if (RetryCountdown > 0) --RetryCountdown;
        if (uchar(c) == 224 && TerminalMode == 1) {
            if (++BadCharCount > 3) {
                if (!m_starting) m_comm->setPortOpen(false); // a running start owns the port
                const int16_t noted = RetryCountdown;
                RetryCountdown = 20;
                BadCharCount = 0;
                if (noted != 0) {
                    Option1(0)->setChecked(true);
                    Option1_Click(0);
                } else {
                    StartMode();
                }
                return;
            }
        }
        if (c == '.') LineAcknowledged = true;
        QueueReceived(QByteArray(1, c));
    }
}

void frmTerminal::QueueReceived(const QByteArray &text)
{
    ReceiveBacklog += text;
}

void frmTerminal::Timer2_Timer()
{
    const qsizetype n = std::min<qsizetype>(ReceiveBacklog.size(), DrawPerTick);
    for (qsizetype i = 0; i < n; ++i)
        DrawChar(ReceiveBacklog.at(i));
    ReceiveBacklog.remove(0, n);
    if (!m_comm->rtsEnable() && ReceiveBacklog.size() < RtsRaiseBacklog) {
        m_comm->setRTSEnable(true);
        // What waited meanwhile raised its events while RTS was down; a device that obeys RTS
        // sends more and raises new ones, one that does not (or a port that stopped reading at
        // its limit) would never be read again.
        receive();
    }
}

void frmTerminal::DrawChar(char c)
{
    bool lineFeed = c == '\n';
    if (c != '\n' && c != '\r' && c != '\t') {
        m_P1->print(c);
        if (++Column >= LineWidth) lineFeed = true;
    }
    if (c == '\r') m_P1->setPen(QPoint(0, m_P1->pen().y()));
    if (lineFeed) {
        m_P1->lineEnd();
        Column = 0;
    }
    const QSize inner = m_P1->innerSize();
    if (m_P1->pen().y() >= inner.height() - LineHeight) {
        m_P1->blockCopy(QRect(0, LineHeight, inner.width(), inner.height() - LineHeight),
                        QPoint(0, 0));
        m_P1->setPen(m_P1->pen() - QPoint(0, LineHeight));
    }
}

void frmTerminal::P1_KeyPress(const QString &text)
{
    if (text.size() != 1) return;
    const char16_t code = text.at(0).unicode();
    if (code > 0xFF) return; // not a character of the line
    if (code >= 32 || code == 13 || code == 10 || code == 27)
        output(QByteArray(1, char(code)), false);
}

void frmTerminal::P1_DblClick()
{
    m_P1->clear();
}

std::optional<QString> frmTerminal::chooseFlashFile()
{
    const QString folder =
        StoredSettings::GetSetting(StoredSettings::SettingsApp, StoredSettings::SettingsSection,
                                   FlashPathKey, QDir::homePath());
    // Gone when this returns, and its file-name completion list with it: the completion opens
    // its list once it has read the folder of what was typed, which can be after the dialog
    // closed, and a dialog kept until the transfer's end kept the list over the terminal.
    QFileDialog dialog(this, tr("Open File"), folder, tr("Flash Files (*.txt)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setOption(QFileDialog::ReadOnly, false);
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (!accepted) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void frmTerminal::SendFlashFile()
{
    if (m_unloaded || m_sending) return;
    const std::optional<QString> chosen = chooseFlashFile();
    if (!chosen) {
        transferFailed(QString());
        return;
    }
    const QString path = *chosen;

    FirmwareFile file;
    if (!file.open(path)) {
        transferFailed(file.errorString());
        return;
    }
    StoredSettings::SaveSetting(StoredSettings::SettingsApp, StoredSettings::SettingsSection,
                                FlashPathKey, QFileInfo(path).absolutePath());

    m_cmdSend->hide();
    m_cmdAbort->show();
    m_P1->setFocus();
    AbortSend = false;
    m_transferSuperseded = false;
    m_sending = true;

    // Counted on a thread of its own: Abort, Done and the loader's output go on meanwhile.
    m_panelProgress->setText(tr("Reading %1...").arg(file.fileName()));
    // Timer1 still runs from the last escape: its tick must not read as a line's time-out.
    m_Timer1.stop();
    TickFlag = false;
    LineCount count(MaxLineLength);
    count.start(file);
    waitUntil([&count] { return count.finished(); }, [this] { return AbortSend; });
    count.stop();
    if (!AbortSend && !m_unloaded && !count.result()) {
        transferFailed(count.errorString());
        return;
    }
    const LineCount::Result counted = count.result().value_or(LineCount::Result{});
    file.setEnd(counted.bytes);

    TransferProgress progress;
    progress.start(counted.lines);
    QElapsedTimer shown;
    qint64 sent = 0;
    const auto changedFailure = [&] {
        return tr("%1 changed while it was being sent: %2 of its %3 lines were sent; send it "
                  "again.")
            .arg(file.fileName())
            .arg(sent)
            .arg(counted.lines);
    };

    while (!AbortSend) {
        // What was counted is what is sent: a file written meanwhile is not sent on.
        if (file.changed()) {
            file.close();
            transferFailed(changedFailure());
            return;
        }
        if (file.atEnd()) break;
        const std::optional<FirmwareFile::Line> line = file.readLine(MaxLineLength);
        if (!line) break;
        if (line->length > MaxLineLength) {
            const qint64 length =
                line->number == counted.longLine ? counted.longLength : line->length;
            const QString name = file.fileName();
            file.close();
            // Lines that end with a line feed alone read as one long line: say what to change.
            const QString ends = line->text.contains('\n')
                ? tr(" Its lines end with a line feed alone; the lines of a flash file must end "
                     "with CR or CR LF.")
                : QString();
            transferFailed(tr("Invalid file format: line %1 of %2 is %3 characters long; a line "
                              "of a flash file holds at most %4.")
                               .arg(line->number)
                               .arg(name)
                               .arg(length)
                               .arg(MaxLineLength) +
                           ends);
            return;
        }
        progress.sending(line->number);
        // A few times a second is enough to read, and costs the line nothing.
        if (line->number == 1 || line->number == counted.lines ||
            shown.hasExpired(ProgressIntervalMs)) {
            showProgress(&progress);
            shown.start();
        }
        m_Timer1.stop();
        m_Timer1.setInterval(1500);
        LineAcknowledged = false;
        TickFlag = false;
        if (!output(line->text + '\r', false)) {
            file.close();
            transferFailed(tr("Cannot send line %1 to Port%2: %3")
                               .arg(line->number)
                               .arg(m_comm->commPort())
                               .arg(m_comm->errorString()),
                           true);
            return;
        }
        sent = line->number;
        m_Timer1.start();
        // A tick of the timer before the loader's acknowledgement is the line's time-out.
        waitUntil([this] { return LineAcknowledged || TickFlag; }, [this] { return AbortSend; });
        if (TickFlag && !LineAcknowledged && !AbortSend && !m_unloaded) AbortSend = true;
    }
    if (!file.errorString().isEmpty()) {
        const QString failure = file.errorString();
        file.close();
        transferFailed(failure);
        return;
    }
    if (!AbortSend && file.changed()) {
        file.close();
        transferFailed(changedFailure());
        return;
    }
    file.close();
    endTransfer();
    if (m_unloaded) return;
    if (m_transferSuperseded) AbortSend = false; // the new start has said all there is
    if (AbortSend && TickFlag) message(QMessageBox::Warning, tr("Communications timed out"));
    if (AbortSend) SendEscape();
    if (m_unloaded) return;
    m_cmdSend->show();
    m_cmdAbort->hide();
    m_P1->setFocus();
}

void frmTerminal::transferFailed(const QString &description, bool portFailure)
{
    endTransfer();
    if (m_unloaded) return;
    if (!description.isEmpty()) message(QMessageBox::NoIcon, description);
    // After a port failure the escape would only fail again, with a second message.
    if (!portFailure)
        SendEscape();
    else if (m_comm->portOpen().value_or(false))
        output("\x1b\x1b\r", false);
    if (m_unloaded) return;
    m_cmdSend->show();
    m_cmdAbort->hide();
    m_P1->setFocus();
}

void frmTerminal::showProgress(const TransferProgress *progress)
{
    if (!progress) {
        m_panelProgress->clear();
        m_progressBar->hide();
        return;
    }
    m_panelProgress->setText(progress->text());
    // The bar counts in steps of its own: a file may hold more lines than it can count.
    m_progressBar->setRange(0, ProgressSteps);
    m_progressBar->setValue(progress->total() > 0 ? int(double(progress->done()) * ProgressSteps /
                                                        double(progress->total()))
                                                  : 0);
    m_progressBar->show();
}

void frmTerminal::endTransfer()
{
    const bool was = m_sending;
    m_sending = false;
    if (was) showProgress(nullptr);
    emit transferEnded();
}

void frmTerminal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmTerminal::Form_Resize()
{
    m_statusBar->setGeometry(0, height() - StatusBarHeight, width(), StatusBarHeight);
    if (isMinimized()) return;
    const QSize frame = frameGeometry().size() - size();
    setMinimumSize((MinimumOuterSize - frame).expandedTo(QSize(0, 0)));
    const QSize outer = size() + frame;
    if (outer.height() < MinimumOuterSize.height() || outer.width() < MinimumOuterSize.width()) {
        resize(outer.expandedTo(MinimumOuterSize) - frame);
        return; // the resize runs the rule again
    }

    const int oldHeight = m_P1->height();
    LineHeight = m_P1->textHeight(QStringLiteral("My"));
    const int w = m_P1->textWidth(QStringLiteral("W"));
    const int border = 2 * m_P1->border();
    const int outerPicture = outer.height() - (m_P1->y() + 68);
    const int rows = qMax(2, int(std::nearbyint(double(outerPicture - border) / LineHeight)));
    const int pictureWidth = qMax(outer.width() - 40, MinPictureWidth);
    m_P1->resize(pictureWidth, rows * LineHeight + border);
    LineWidth = int16_t(qMax(1, (pictureWidth - border) / qMax(w, 1)));
    if (m_P1->height() < oldHeight) m_P1->clear();
}

void frmTerminal::cmdExit_Click()
{
    if (m_comm->portOpen().value_or(false)) m_comm->setPortOpen(false);
    QuitOnClose = false;
    close();
}

void frmTerminal::closeEvent(QCloseEvent *event)
{
    Form_Unload();
    event->accept();
}

void frmTerminal::Form_Unload()
{
    if (m_unloaded) return;
    m_unloaded = true;
    AbortSend = true; // a transfer or a wait under way ends without a word
    m_Timer1.stop();
    m_Timer2.stop();
    if (m_comm->portOpen().value_or(false)) m_comm->setPortOpen(false);
    SharedValues &v = shared();
    if (QuitOnClose) v.QuitRequested = true;
    if (m_panel) m_panel->move(pos());
    v.FlashTerminalActive = false;
}

} // namespace remotepanel
