#include "MyButton.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

namespace remotepanel {

namespace {

// Logical pixels of `picture` (rendered at `dpr`) that have any ink, as a region. A logical
// pixel counts when any of its device pixels is not fully transparent, so the region never cuts
// into the picture when it is used as the widget's mask.
QRegion inkRegion(const QPixmap &picture, QSize logical, qreal dpr)
{
    const QImage img = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    const int step = std::max(1, qRound(dpr));
    const auto inked = [&](int x, int y) {
        for (int py = y * step; py < std::min(img.height(), (y + 1) * step); ++py) {
            const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(py));
            for (int px = x * step; px < std::min(img.width(), (x + 1) * step); ++px)
                if (qAlpha(line[px]) != 0) return true;
        }
        return false;
    };
    QRegion region;
    for (int y = 0; y < logical.height(); ++y) {
        int runStart = -1;
        for (int x = 0; x <= logical.width(); ++x) {
            const bool ink = x < logical.width() && inked(x, y);
            if (ink && runStart < 0) runStart = x;
            if (!ink && runStart >= 0) {
                region += QRect(runStart, y, x - runStart, 1);
                runStart = -1;
            }
        }
    }
    return region;
}

} // namespace

MyButton::MyButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // The surfaces around the keys show the drag pointer; a key shows the plain one.
    setCursor(Qt::ArrowCursor);
}

void MyButton::setPictures(PictureSource source)
{
    m_source = std::move(source);
    updateShape();
    updateGeometry();
    update();
}

void MyButton::setPictures(const QPixmap &normal, const QPixmap &pressed)
{
    setPictures([normal, pressed](bool down, qreal) { return down ? pressed : normal; });
}

QSize MyButton::sizeHint() const
{
    if (!m_source) return QAbstractButton::sizeHint();
    const QPixmap pm = m_source(false, 1.0);
    return (pm.deviceIndependentSize()).toSize();
}

int MyButton::modifierBits(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & Qt::ShiftModifier ? ShiftBit : 0) |
           (modifiers & Qt::ControlModifier ? CtrlBit : 0) |
           (modifiers & Qt::AltModifier ? AltBit : 0);
}

bool MyButton::showsPressed() const
{
    // A held right or middle button presses the key as well, though only the left one clicks.
    return isDown() || (m_held & ~Qt::LeftButton);
}

void MyButton::paintEvent(QPaintEvent *)
{
    if (!m_source) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(rect(), m_source(showsPressed(), devicePixelRatioF()));
}

void MyButton::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    m_held |= event->button();
    emit mousePress(event->button(), modifierBits(event->modifiers()), pos.x(), pos.y());
    if (event->button() == Qt::LeftButton)
        QAbstractButton::mousePressEvent(event);
    else
        event->accept();
    update();
}

void MyButton::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    m_held &= ~event->button();
    // Release before click, as the press came before it.
    emit mouseRelease(event->button(), modifierBits(event->modifiers()), pos.x(), pos.y());
    if (event->button() == Qt::LeftButton)
        QAbstractButton::mouseReleaseEvent(event);
    else
        event->accept();
    update();
}

void MyButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    updateShape();
}

bool MyButton::event(QEvent *event)
{
    // A button that disappears under a held mouse gets no release; do not keep it pressed.
    if (event->type() == QEvent::Hide) m_held = {};
    return QAbstractButton::event(event);
}

void MyButton::updateShape()
{
    if (!m_source || size().isEmpty()) {
        clearMask();
        return;
    }
    // Both faces count: a pressed face may reach a pixel further down than the normal one.
    constexpr qreal dpr = 2.0;
    QRegion region;
    for (bool down : {false, true}) {
        QPixmap pm = m_source(down, dpr);
        if (pm.size() != size() * dpr)
            pm = pm.scaled(size() * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        region += inkRegion(pm, size(), dpr);
    }
    if (region == QRegion(rect()))
        clearMask();
    else
        setMask(region);
}

} // namespace remotepanel
