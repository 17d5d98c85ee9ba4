#include "LcdSurface.h"

#include "LcdFont.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace remotepanel {

namespace {

// Top-left corner of the first cell of each line.
constexpr QPointF lineOrigin[LcdSurface::LineCount] = {{12, 4}, {12, 42}};

// A character cell is 5 x 8 dots. The proportions follow a real module: dots slightly taller
// than wide, hairline gaps between the dots of a cell, a wider gap between cells. Sixteen cells
// from x = 12 end 12 pixels before the right edge.
constexpr qreal cellPitch = 20.0;
constexpr qreal dotPitchX = 3.5;
constexpr qreal dotPitchY = 4.5;
constexpr qreal dotWidth = 3.0;
constexpr qreal dotHeight = 4.0;

// Unlit dots show faintly through the blue, as the liquid crystal does on the real display.
constexpr QRgb unlitColor = 0xff1818ff;

} // namespace

LcdSurface::LcdSurface(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(Width, Height);
}

void LcdSurface::setLines(const QByteArray &upper, const QByteArray &lower)
{
    m_lines[0] = upper.left(CharsPerLine);
    m_lines[1] = lower.left(CharsPerLine);
    m_picture = QImage();
    update();
}

void LcdSurface::clear()
{
    setLines({}, {});
}

QRectF LcdSurface::cellRect(int line, int cell)
{
    const QPointF o = lineOrigin[line] + QPointF(cell * cellPitch, 0);
    return {o, QSizeF((LcdFont::Columns - 1) * dotPitchX + dotWidth,
                      (LcdFont::Rows - 1) * dotPitchY + dotHeight)};
}

QRectF LcdSurface::dotRect(int line, int cell, int row, int column)
{
    const QPointF o = cellRect(line, cell).topLeft();
    return {o.x() + column * dotPitchX, o.y() + row * dotPitchY, dotWidth, dotHeight};
}

void LcdSurface::paint(QPainter &painter, const QByteArray &upper, const QByteArray &lower)
{
    painter.save();
    painter.fillRect(QRectF(0, 0, Width, Height), QColor::fromRgb(BackgroundColor));
    // The pitches are whole device pixels at 2x and above, so the dots land on pixel edges there;
    // at 1x antialiasing keeps columns even where a pitch falls on half a pixel.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const QBrush lit(QColor::fromRgb(LitColor));
    const QBrush unlit(QColor::fromRgb(unlitColor));
    const QByteArray *lines[LineCount] = {&upper, &lower};
    for (int l = 0; l < LineCount; ++l) {
        for (int c = 0; c < CharsPerLine; ++c) {
            const bool hasChar = c < lines[l]->size();
            const auto &g = LcdFont::glyph(hasChar ? quint8(lines[l]->at(c)) : quint8(' '));
            for (int r = 0; r < LcdFont::Rows; ++r) {
                for (int k = 0; k < LcdFont::Columns; ++k) {
                    painter.setBrush(LcdFont::isLit(g, r, k) ? lit : unlit);
                    painter.drawRect(dotRect(l, c, r, k));
                }
            }
        }
    }
    painter.restore();
}

QImage LcdSurface::render(const QByteArray &upper, const QByteArray &lower, qreal dpr)
{
    QImage image(QSize(std::ceil(Width * dpr), std::ceil(Height * dpr)), QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    paint(p, upper.left(CharsPerLine), lower.left(CharsPerLine));
    return image;
}

void LcdSurface::paintEvent(QPaintEvent *event)
{
    const qreal dpr = devicePixelRatioF();
    if (m_picture.isNull() || m_picture.devicePixelRatio() != dpr)
        m_picture = render(m_lines[0], m_lines[1], dpr);
    QPainter p(this);
    p.drawImage(event->rect(), m_picture,
                QRectF(QRectF(event->rect()).topLeft() * dpr, QSizeF(event->rect().size()) * dpr));
}

} // namespace remotepanel
