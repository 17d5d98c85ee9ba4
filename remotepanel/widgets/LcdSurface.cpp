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
constexpr qreal dotGap = 0.5;

// The dots of a cell in device pixels at one density. A dot that straddles pixels is drawn
// blurred or one pixel wider than its neighbour, so every pitch and size is a whole number of
// device pixels: the largest pitch that fits the cell, with at least one pixel of gap.
struct DotGrid
{
    int pitchX, pitchY, width, height;
    int offsetX, offsetY; // of the first dot inside the cell's place, centring the grid in it
};

DotGrid gridAt(qreal dpr)
{
    const int gap = std::max(1, qRound(dotGap * dpr));
    DotGrid g;
    // The small epsilon keeps 3.5 x 2 at 7, not 6.999...
    g.pitchX = std::max(gap + 1, int(std::floor(dotPitchX * dpr + 1e-6)));
    g.pitchY = std::max(gap + 1, int(std::floor(dotPitchY * dpr + 1e-6)));
    g.width = g.pitchX - gap;
    g.height = g.pitchY - gap;
    const QSizeF cell = LcdSurface::cellRect(0, 0).size() * dpr;
    g.offsetX = int(std::floor((cell.width() - (LcdFont::Columns - 1) * g.pitchX - g.width) / 2));
    g.offsetY = int(std::floor((cell.height() - (LcdFont::Rows - 1) * g.pitchY - g.height) / 2));
    return g;
}

QRect dotIn(const DotGrid &g, int line, int cell, int row, int column, qreal dpr)
{
    const QPointF o = (lineOrigin[line] + QPointF(cell * cellPitch, 0)) * dpr;
    return {qRound(o.x()) + g.offsetX + column * g.pitchX,
            qRound(o.y()) + g.offsetY + row * g.pitchY, g.width, g.height};
}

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
    return {o, QSizeF(LcdFont::Columns * dotPitchX - dotGap, LcdFont::Rows * dotPitchY - dotGap)};
}

QRect LcdSurface::dotPixels(int line, int cell, int row, int column, qreal dpr)
{
    return dotIn(gridAt(dpr), line, cell, row, column, dpr);
}

void LcdSurface::paint(QPainter &painter, const QByteArray &upper, const QByteArray &lower)
{
    const qreal dpr = painter.device()->devicePixelRatioF();
    const DotGrid grid = gridAt(dpr);
    painter.save();
    painter.fillRect(QRectF(0, 0, Width, Height), QColor::fromRgb(BackgroundColor));
    // Device pixels from here on: the dots are whole pixels and need no smoothing.
    painter.scale(1 / dpr, 1 / dpr);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor lit = QColor::fromRgb(LitColor);
    const QByteArray *lines[LineCount] = {&upper, &lower};
    for (int l = 0; l < LineCount; ++l) {
        // Only the characters there are: a short line leaves the rest of its row background.
        const qsizetype count = std::min<qsizetype>(lines[l]->size(), CharsPerLine);
        for (int c = 0; c < count; ++c) {
            const auto &g = LcdFont::glyph(quint8(lines[l]->at(c)));
            for (int r = 0; r < LcdFont::Rows; ++r)
                for (int k = 0; k < LcdFont::Columns; ++k)
                    if (LcdFont::isLit(g, r, k))
                        painter.fillRect(dotIn(grid, l, c, r, k, dpr), lit);
        }
    }
    painter.restore();
}

QImage LcdSurface::render(const QByteArray &upper, const QByteArray &lower, qreal dpr)
{
    QImage image(QSize(std::ceil(Width * dpr), std::ceil(Height * dpr)), QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    // At a fractional density the surface ends inside the last column of pixels.
    image.fill(BackgroundColor);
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
