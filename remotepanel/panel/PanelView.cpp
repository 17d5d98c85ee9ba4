/*
 * Builds a fixed-size window from child widgets at absolute positions and shows a display state by
 * switching their visibility. The constructor runs buildControls() once; the buttons, the keypad
 * and the fault lamp start hidden. showControls() must come before setDisplay(), because it also
 * clears the LCD. setDisplay() keeps a copy of the state, fills the LCD and turns lamp bits into
 * visible or hidden pictures. The member pointers do not own their widgets: Qt parents delete
 * them, and siblings made later lie on top.
 */
#include "PanelView.h"

#include "ArtPicture.h"
#include "LcdSurface.h"
#include "MyButton.h"
#include "PanelArt.h"
#include "PanelLayout.h"

#include <QLabel>
#include <QPainter>
#include <QTime>

namespace Layout = remotepanel::PanelLayout;

namespace remotepanel {

PanelView::PanelView(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setFixedSize(Layout::WindowSize);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(Layout::WindowColor));
    setPalette(pal);
    setAutoFillBackground(true);
    buildControls();
}

void PanelView::buildControls()
{
    const auto picture = [](QWidget *parent, const QRect &place, ArtPicture::Source draw) {
        auto *p = new ArtPicture(std::move(draw), parent);
        p->setGeometry(place);
        return p;
    };

    m_frame1 = new QWidget(this);
    m_frame1->setGeometry(Layout::Frame1);
    // Mouse events that the frame and its children leave unhandled stop here. Otherwise they would
    // reach the view, which isDragSurface() counts as a drag surface.
    m_frame1->setAttribute(Qt::WA_NoMousePropagation);
    m_image4 = picture(m_frame1, Layout::Image4, &PanelArt::lcdBezel);
    m_picLCD = new LcdSurface(m_frame1);
    m_picLCD->setGeometry(Layout::picLCD);

    m_fraKeypad = new QWidget(this);
    m_fraKeypad->setGeometry(Layout::fraKeypad);
    m_fraKeypad->hide();
    for (int i = 0; i < 4; ++i) {
        m_btnNav[i] = new MyButton(m_fraKeypad);
        // button() finds the buttons by these object names, here btnNav(0) to btnNav(3), so
        // renaming one breaks its lookup.
        m_btnNav[i]->setObjectName(QStringLiteral("btnNav(%1)").arg(i));
        m_btnNav[i]->setGeometry(Layout::btnNav[i]);
        m_btnNav[i]->setPictures(
            [i](bool pressed, qreal dpr) { return PanelArt::navButton(i, pressed, dpr); });
    }
    m_btnEnter = new MyButton(m_fraKeypad);
    m_btnEnter->setObjectName(QStringLiteral("btnEnter"));
    m_btnEnter->setGeometry(Layout::btnEnter);
    m_btnEnter->setPictures(&PanelArt::enterButton);
    m_btnEscape = new MyButton(m_fraKeypad);
    m_btnEscape->setObjectName(QStringLiteral("btnEscape"));
    m_btnEscape->setGeometry(Layout::btnEscape);
    m_btnEscape->setPictures(&PanelArt::escapeButton);

    m_btnSetup = new MyButton(this);
    m_btnSetup->setObjectName(QStringLiteral("btnSetup"));
    m_btnSetup->setGeometry(Layout::btnSetup);
    m_btnSetup->setPictures(&PanelArt::setupButton);
    m_btnSetup->setToolTip(tr("Communications setup"));
    m_btnSetup->hide();
    m_btnExit = new MyButton(this);
    m_btnExit->setObjectName(QStringLiteral("btnExit"));
    m_btnExit->setGeometry(Layout::btnExit);
    m_btnExit->setPictures(&PanelArt::exitButton);
    m_btnExit->setToolTip(tr("Exit"));
    m_btnExit->hide();

    m_frame2 = new QWidget(this);
    m_frame2->setGeometry(Layout::Frame2);
    m_frame2->setAttribute(Qt::WA_NoMousePropagation);
    // Made first in this frame, so the buttons and lamps that follow lie on top of it.
    m_image1 = picture(m_frame2, Layout::Image1, &PanelArt::lowerPanel);
    m_btnReset = new MyButton(m_frame2);
    m_btnReset->setObjectName(QStringLiteral("btnReset"));
    m_btnReset->setGeometry(Layout::btnReset);
    m_btnReset->setPictures(&PanelArt::resetButton);
    m_btnReset->hide();
    m_btnStart = new MyButton(m_frame2);
    m_btnStart->setObjectName(QStringLiteral("btnStart"));
    m_btnStart->setGeometry(Layout::btnStart);
    m_btnStart->setPictures(&PanelArt::startButton);
    m_btnStart->hide();

    const auto lampPair = [&](std::array<ArtPicture *, 2> &pair, PanelArt::Lamp which,
                              const QRect &place) {
        for (int lit = 0; lit < 2; ++lit) {
            // Copies which and lit, because the drawing function outlives this call and the loop
            // variable.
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
    // These three unlit pictures stay visible for good; setDisplay() only shows or hides the lit
    // ones. The fault pair stays hidden until bit 1 is set.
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
    // Its text is there for its change, not to be seen: in the window's colour it still showed
    // faintly over the face, and each redraw's time changed a few of the panel's pixels.
    QPalette hidden = m_lblTrigger->palette();
    hidden.setColor(QPalette::WindowText, Qt::transparent);
    m_lblTrigger->setPalette(hidden);

    // The drag surfaces show the move pointer; lamps, captions and buttons do not.
    setCursor(Qt::SizeAllCursor);
    // Keep this list in step with isDragSurface(), so that the move pointer appears just where a
    // drag can start.
    for (QWidget *surface : {static_cast<QWidget *>(m_fraKeypad), static_cast<QWidget *>(m_picLCD),
                             static_cast<QWidget *>(m_image4), static_cast<QWidget *>(m_image1)}) {
        surface->setCursor(Qt::SizeAllCursor);
    }
    for (QWidget *w : {m_frame1, m_frame2})
        w->setCursor(Qt::ArrowCursor);
    // Goes through the children rather than the members, since the pass symbol and the captions
    // have no member. It must run after the last of them is made.
    for (QObject *child : m_frame2->children())
        if (auto *w = qobject_cast<QWidget *>(child); w && w != m_image1)
            w->setCursor(Qt::ArrowCursor);
    for (QObject *child : m_fraKeypad->children())
        if (auto *w = qobject_cast<QWidget *>(child)) w->setCursor(Qt::ArrowCursor);
    m_btnSetup->setCursor(Qt::ArrowCursor);
    m_btnExit->setCursor(Qt::ArrowCursor);
}

void PanelView::showControls()
{
    for (MyButton *b : {m_btnSetup, m_btnExit, m_btnStart, m_btnReset})
        b->show();
    m_fraKeypad->show();
    // The lit picture was made after the unlit one, so at the same position it covers it. A second
    // call changes nothing here.
    for (auto *pair : {&m_imgLedNfail, &m_imgLedPass, &m_imgLedPfail, &m_imgLedFault})
        (*pair)[1]->move((*pair)[0]->pos());
    m_picLCD->clear();
}

void PanelView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(QPoint(0, 0), PanelArt::instrumentFace(devicePixelRatioF()));
}

void PanelView::setDisplay(const PanelDisplay &display)
{
    m_shown = display;
    markRedraw();
    m_picLCD->setLines(display.line1, display.line2);
    // With lamps = 13 (1 + 4 + 8), the fault symbol and the unlit fault lamp appear and N-fail and
    // Pass light up, but the fault lamp stays unlit because bit 2 is clear. With 3 it is lit; with
    // 2 alone nothing of the fault shows, since bit 1 governs the whole group.
    const int16_t bits = display.lamps;
    const bool b0 = bits & 1;
    m_imgFaultSymbol->setVisible(b0);
    m_imgLedFault[0]->setVisible(b0);
    m_imgLedFault[1]->setVisible(b0 && (bits & 2));
    m_imgLedNfail[1]->setVisible(bits & 4);
    m_imgLedPass[1]->setVisible(bits & 8);
    m_imgLedPfail[1]->setVisible(bits & 16);
}

// The hidden label takes the time of every redraw, in the window's own colour.
void PanelView::markRedraw()
{
    // number() keeps six significant digits: 12:00:00.512 gives 43200.512 and the text 43200.5.
    const float seconds = float(QTime::currentTime().msecsSinceStartOfDay()) / 1000.0f;
    m_lblTrigger->setText(QString::number(seconds));
}

QWidget *PanelView::lampPicture(int which, int lit) const
{
    // Neither index is checked: which must be 0 to 3 and lit 0 or 1. The order here is the
    // numbering callers rely on.
    const std::array<ArtPicture *, 2> *pairs[] = {&m_imgLedNfail, &m_imgLedPass, &m_imgLedPfail,
                                                  &m_imgLedFault};
    return (*pairs[which])[lit];
}

QWidget *PanelView::faultSymbol() const
{
    return m_imgFaultSymbol;
}

MyButton *PanelView::button(const QString &name) const
{
    // Searches nested children too, so buttons inside the keypad and the lower frame are found; an
    // unknown name gives nullptr.
    return findChild<MyButton *>(name);
}

bool PanelView::isDragSurface(const QObject *object) const
{
    return object == this || object == m_fraKeypad || object == m_picLCD || object == m_image4 ||
           object == m_image1;
}

} // namespace remotepanel
