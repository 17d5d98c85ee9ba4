#include "Form1.h"

#include "ArtPicture.h"
#include "CheckFlashLoader.h"
#include "ConfigureLink.h"
#include "LcdSurface.h"
#include "MyButton.h"
#include "PanelArt.h"
#include "PanelLayout.h"
#include "SharedValues.h"
#include "StoredSettings.h"
#include "VersionInfo.h"
#include "frmSetComms.h"
#include "modProcessPriority.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QTime>

Q_LOGGING_CATEGORY(lcPanel, "remotepanel.panel", QtWarningMsg)

using namespace buslink;
namespace Layout = remotepanel::PanelLayout;

namespace remotepanel {

Form1::Form1(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    zelbus.setEchoRemoval(ec_none);
    setWindowTitle(VersionInfo::ProductName);
    setFixedSize(Layout::WindowSize);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(Layout::WindowColor));
    setPalette(pal);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::SizeAllCursor);
    buildControls();

    m_tmrComms.setInterval(25);
    // A coarse timer may fire up to a twentieth late; the poll period is what the panel feels like.
    m_tmrComms.setTimerType(Qt::PreciseTimer);
    connect(&m_tmrComms, &QTimer::timeout, this, &Form1::tmrComms_Timer);
    m_tmrComms.start();
    m_tmrMouseRepeat.setInterval(50);
    m_tmrMouseRepeat.setProperty("Tag", QStringLiteral("6"));
    connect(&m_tmrMouseRepeat, &QTimer::timeout, this, &Form1::tmrMouseRepeat_Timer);

    // Key preview: the window sees every key before its controls do.
    qApp->installEventFilter(this);
}

Form1::~Form1()
{
    qApp->removeEventFilter(this);
}

void Form1::buildControls()
{
    const auto picture = [](QWidget *parent, const QRect &place, ArtPicture::Source draw) {
        auto *p = new ArtPicture(std::move(draw), parent);
        p->setGeometry(place);
        return p;
    };

    m_frame1 = new QWidget(this);
    m_frame1->setGeometry(Layout::Frame1);
    m_frame1->setAttribute(Qt::WA_NoMousePropagation);
    m_image4 = picture(m_frame1, Layout::Image4, &PanelArt::lcdBezel);
    m_picLCD = new LcdSurface(m_frame1);
    m_picLCD->setGeometry(Layout::picLCD);

    m_fraKeypad = new QWidget(this);
    m_fraKeypad->setGeometry(Layout::fraKeypad);
    m_fraKeypad->hide();
    for (int i = 0; i < 4; ++i) {
        m_btnNav[i] = new MyButton(m_fraKeypad);
        m_btnNav[i]->setObjectName(QStringLiteral("btnNav(%1)").arg(i));
        m_btnNav[i]->setGeometry(Layout::btnNav[i]);
        m_btnNav[i]->setPictures(
            [i](bool pressed, qreal dpr) { return PanelArt::navButton(i, pressed, dpr); });
        connect(m_btnNav[i], &MyButton::mousePress, this,
                [this, i](Qt::MouseButton, int shift, int, int) { navPressed(i, shift); });
        connect(m_btnNav[i], &MyButton::mouseRelease, this,
                [this, i](Qt::MouseButton, int, int, int) { navReleased(i); });
    }
    m_btnEnter = new MyButton(m_fraKeypad);
    m_btnEnter->setObjectName(QStringLiteral("btnEnter"));
    m_btnEnter->setGeometry(Layout::btnEnter);
    m_btnEnter->setPictures(&PanelArt::enterButton);
    connect(m_btnEnter, &MyButton::clicked, this, [this] { setKey("M101"); });
    m_btnEscape = new MyButton(m_fraKeypad);
    m_btnEscape->setObjectName(QStringLiteral("btnEscape"));
    m_btnEscape->setGeometry(Layout::btnEscape);
    m_btnEscape->setPictures(&PanelArt::escapeButton);
    connect(m_btnEscape, &MyButton::mousePress, this, [this] { setKey("M108"); });
    connect(m_btnEscape, &MyButton::mouseRelease, this, [this] { setKey("M109"); });

    m_btnSetup = new MyButton(this);
    m_btnSetup->setObjectName(QStringLiteral("btnSetup"));
    m_btnSetup->setGeometry(Layout::btnSetup);
    m_btnSetup->setPictures(&PanelArt::setupButton);
    m_btnSetup->setToolTip(tr("Communications setup"));
    m_btnSetup->hide();
    connect(m_btnSetup, &MyButton::clicked, this, &Form1::setupRequested);
    connect(m_btnSetup, &MyButton::clicked, this, &Form1::openSetup);
    m_btnExit = new MyButton(this);
    m_btnExit->setObjectName(QStringLiteral("btnExit"));
    m_btnExit->setGeometry(Layout::btnExit);
    m_btnExit->setPictures(&PanelArt::exitButton);
    m_btnExit->setToolTip(tr("Exit"));
    m_btnExit->hide();
    connect(m_btnExit, &MyButton::clicked, this, [] { shared().QuitRequested = true; });

    m_frame2 = new QWidget(this);
    m_frame2->setGeometry(Layout::Frame2);
    m_frame2->setAttribute(Qt::WA_NoMousePropagation);
    m_image1 = picture(m_frame2, Layout::Image1, &PanelArt::lowerPanel);
    m_btnReset = new MyButton(m_frame2);
    m_btnReset->setObjectName(QStringLiteral("btnReset"));
    m_btnReset->setGeometry(Layout::btnReset);
    m_btnReset->setPictures(&PanelArt::resetButton);
    m_btnReset->hide();
    connect(m_btnReset, &MyButton::clicked, this, [this] { setKey("M107"); });
    m_btnStart = new MyButton(m_frame2);
    m_btnStart->setObjectName(QStringLiteral("btnStart"));
    m_btnStart->setGeometry(Layout::btnStart);
    m_btnStart->setPictures(&PanelArt::startButton);
    m_btnStart->hide();
    connect(m_btnStart, &MyButton::clicked, this, [this] { setKey("M106"); });

    const auto lampPair = [&](std::array<ArtPicture *, 2> &pair, PanelArt::Lamp which,
                              const QRect &place) {
        for (int lit = 0; lit < 2; ++lit) {
            pair[lit] = picture(m_frame2, place, [which, lit](qreal dpr) {
                return PanelArt::lamp(which, lit == 1, dpr);
            });
            // Lit pictures start beside their lamp; start-up lays them on the unlit ones.
            if (lit) pair[lit]->move(place.topLeft() + QPoint(0, place.height()));
            pair[lit]->setVisible(false);
        }
    };
    lampPair(m_imgLedNfail, PanelArt::Lamp::Nfail, Layout::imgLedNfail);
    lampPair(m_imgLedPass, PanelArt::Lamp::Pass, Layout::imgLedPass);
    lampPair(m_imgLedPfail, PanelArt::Lamp::Pfail, Layout::imgLedPfail);
    lampPair(m_imgLedFault, PanelArt::Lamp::Fault, Layout::imgLedFault);
    m_imgLedNfail[0]->show();
    m_imgLedPass[0]->show();
    m_imgLedPfail[0]->show();
    m_imgFaultSymbol = picture(m_frame2, Layout::imgFaultSymbol, &PanelArt::faultSymbol);
    m_imgFaultSymbol->hide();
    picture(m_frame2, Layout::imgPassSymbol, &PanelArt::passSymbol);
    picture(m_frame2, Layout::lblNfailCaption, &PanelArt::nfailCaption);
    picture(m_frame2, Layout::lblPfailCaption, &PanelArt::pfailCaption);

    m_lblTrigger = new QLabel(this);
    m_lblTrigger->setGeometry(Layout::lblTrigger);
    m_lblTrigger->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette hidden = m_lblTrigger->palette();
    hidden.setColor(QPalette::WindowText, QColor::fromRgb(Layout::WindowColor));
    m_lblTrigger->setPalette(hidden);

    // The drag surfaces show the move pointer; lamps, captions and buttons do not.
    for (QWidget *surface : {static_cast<QWidget *>(m_fraKeypad), static_cast<QWidget *>(m_picLCD),
                             static_cast<QWidget *>(m_image4), static_cast<QWidget *>(m_image1)}) {
        surface->setCursor(Qt::SizeAllCursor);
    }
    for (QWidget *w : {m_frame1, m_frame2})
        w->setCursor(Qt::ArrowCursor);
    for (QObject *child : m_frame2->children())
        if (auto *w = qobject_cast<QWidget *>(child); w && w != m_image1)
            w->setCursor(Qt::ArrowCursor);
    for (QObject *child : m_fraKeypad->children())
        if (auto *w = qobject_cast<QWidget *>(child)) w->setCursor(Qt::ArrowCursor);
    m_btnSetup->setCursor(Qt::ArrowCursor);
    m_btnExit->setCursor(Qt::ArrowCursor);
}

void Form1::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(QPoint(0, 0), PanelArt::instrumentFace(devicePixelRatioF()));
}

void Form1::Form_Load()
{
    m_busy = true;
    modProcessPriority::SetProcessPriority(0, 0, modProcessPriority::ABOVE_NORMAL_PRIORITY_CLASS);
    shared().FlashTerminalActive = false;
    show();
    Dragging = false;
    KeyPending = false;
    DragOriginX = float(x());
    DragOriginY = float(y());
    RefreshCountdown = 1;
    TimeoutCount = 0;
    StoredSettings::ReadLinkSettings();
    ConfigureLink();
    for (MyButton *b : {m_btnSetup, m_btnExit, m_btnStart, m_btnReset})
        b->show();
    m_fraKeypad->show();
    for (auto *pair : {&m_imgLedNfail, &m_imgLedPass, &m_imgLedPfail, &m_imgLedFault})
        (*pair)[1]->move((*pair)[0]->pos());
    m_picLCD->clear();
    m_busy = false;
}

void Form1::ConfigureLink()
{
    const bool wasBusy = m_busy;
    m_busy = true;
    ::ConfigureLink(zelbus);
    m_busy = wasBusy;
}

void Form1::openSetup()
{
    if (m_setup || m_ended) return;
    // Shown modal without a nested event loop of its own: a click that arrives inside a poll
    // step's wait opens it, and the step, with the polling after it, goes on.
    m_setup = new frmSetComms(
        this, {[this] {
                   ConfigureLink();
                   return zelbus.PortOpen();
               },
               [this](std::function<void()> work) { runBetweenSteps(std::move(work)); }});
    connect(m_setup, &QDialog::finished, m_setup, &QObject::deleteLater);
    m_setup->placeBeside(this);
    m_setup->open();
}

frmSetComms *Form1::setupDialog() const
{
    return m_setup.data();
}

void Form1::runBetweenSteps(std::function<void()> work)
{
    QTimer::singleShot(1, this, [this, work = std::move(work)]() mutable {
        if (m_busy)
            runBetweenSteps(std::move(work));
        else
            work();
    });
}

void Form1::tmrComms_Timer()
{
    if (m_busy || m_ended) return;
    m_busy = true;
    if (!pollStep()) failurePath();
    m_busy = false;
    emit pollStepDone();
}

bool Form1::waitForRead()
{
    SharedValues &v = shared();
    while (zelbus.ReceiveInProgress() && !v.QuitRequested) {
        QCoreApplication::processEvents();
        if (!zelbus.IsPortAvailable(v.PortNumber)) return false;
        // Also after the pass in which the read ended: an instrument on a half-duplex line may
        // need that gap after its answer before the next block comes.
        zelbus.Sleep(5);
    }
    return true;
}

namespace {
// Item "a": a number, with the spaces a conversion of text to a number allows.
std::optional<double> asNumber(const QByteArray &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<int16_t> asInt16(const QByteArray &text)
{
    bool ok = false;
    const short value = text.trimmed().toShort(&ok);
    return ok ? std::optional(int16_t(value)) : std::nullopt;
}
} // namespace

// One poll step; false runs the failure path.
bool Form1::pollStep()
{
    SharedValues &v = shared();
    if (!zelbus.IsPortAvailable(v.PortNumber)) return false;
    if (!zelbus.PortOpen()) zelbus.setPortOpen(true);

    QByteArray command;
    if (KeyPending) {
        command = KeyCommand;
        KeyPending = false;
    } else if (ReleasePending) {
        command = "M109";
        ReleasePending = false;
    }
    if (!command.isEmpty()) {
        setFocus();
        zelbus.Send("01" + command, zb_COMMAND, std::nullopt, true);
        if (!waitForRead()) return false;
    }

    if (v.QuitRequested) {
        endProgram();
        return true;
    }

    zelbus.Send("01M101", zb_ENQUIRY);
    zelbus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(100));
    if (!waitForRead()) return false;
    if (zelbus.LastError() == er_TIMEOUT) return false;
    const std::optional<double> a = asNumber(zelbus.GetZelbusItem("a"));
    if (!a) return false;
    if (*a == 1)
        RefreshCountdown = 0;
    else
        --RefreshCountdown;

    if (RefreshCountdown < 1) {
        RefreshCountdown = 25;
        zelbus.Send("01M100", zb_ENQUIRY);
        zelbus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(100));
        if (!waitForRead()) return false;
        if (zelbus.LastError() == er_TIMEOUT) return false;
        if (zelbus.GetZelbusItem("b") == "2x16") {
            DisplayValid = true;
            LcdLine1 = zelbus.GetZelbusItem("c");
            LcdLine2 = zelbus.GetZelbusItem("d");
            const std::optional<int16_t> e = asInt16(zelbus.GetZelbusItem("e"));
            if (!e) return false;
            LampBits = *e;
            RedrawPending = true;
        } else {
            DisplayValid = false;
        }
    }

    if (!DisplayValid && (!LcdLine1.isEmpty() || !LcdLine2.isEmpty() || LampBits != 0)) {
        LcdLine1.clear();
        LcdLine2.clear();
        LampBits &= 1;
        RedrawPending = true;
    }
    if (RedrawPending) {
        RedrawPending = false;
        requestRedraw();
    }
    return true;
}

void Form1::failurePath()
{
    LcdLine1.clear();
    LcdLine2.clear();
    LampBits &= 1;
    requestRedraw();
    RefreshCountdown = 0;
    // A step that was running when the program was told to end probes nothing.
    if (shared().QuitRequested) {
        endProgram();
        return;
    }
    if (zelbus.LastError() == er_TIMEOUT) {
        if (++TimeoutCount >= 5) {
            TimeoutCount = 0;
            const bool wasBusy = m_busy;
            m_busy = true;
            CheckFlashLoader(zelbus, *this);
            m_busy = wasBusy;
        }
    } else {
        if (zelbus.ReceiveInProgress()) zelbus.AbortRead();
        zelbus.setPortOpen(false);
    }
    if (shared().QuitRequested) endProgram();
}

void Form1::endProgram()
{
    if (m_ended) return;
    m_ended = true;
    m_tmrComms.stop();
    m_tmrMouseRepeat.stop();
    close();
    emit programEnded();
}

void Form1::closeEvent(QCloseEvent *event)
{
    // Unload: end any read and release the port.
    m_ended = true;
    m_tmrComms.stop();
    zelbus.AbortRead();
    zelbus.setPortOpen(false);
    event->accept();
}

void Form1::requestRedraw()
{
    const float seconds = float(QTime::currentTime().msecsSinceStartOfDay()) / 1000.0f;
    m_lblTrigger->setText(QString::number(seconds));
    DrawPanel();
}

void Form1::DrawPanel()
{
    m_picLCD->setLines(LcdLine1, LcdLine2);
    const bool b0 = LampBits & 1;
    m_imgFaultSymbol->setVisible(b0);
    m_imgLedFault[0]->setVisible(b0);
    m_imgLedFault[1]->setVisible(b0 && (LampBits & 2));
    m_imgLedNfail[1]->setVisible(LampBits & 4);
    m_imgLedPass[1]->setVisible(LampBits & 8);
    m_imgLedPfail[1]->setVisible(LampBits & 16);
}

QWidget *Form1::lampPicture(int which, int lit) const
{
    const std::array<ArtPicture *, 2> *pairs[] = {&m_imgLedNfail, &m_imgLedPass, &m_imgLedPfail,
                                                  &m_imgLedFault};
    return (*pairs[which])[lit];
}

QWidget *Form1::faultSymbol() const
{
    return m_imgFaultSymbol;
}

MyButton *Form1::button(const QString &name) const
{
    return findChild<MyButton *>(name);
}

} // namespace remotepanel
