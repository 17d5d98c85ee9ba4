// The lamps, the fault symbol and the marks printed under the lamps.

#include "ArtDraw.h"
#include "ArtKit.h"
#include "PanelLayout.h"

#include <QPainter>
#include <QPainterPathStroker>

namespace remotepanel::ArtDraw {

using namespace ArtKit;
namespace L = PanelLayout;

namespace {

struct LensColours
{
    QRgb core; // lit: the hot centre
    QRgb mid;  // lit: the body of the lens
    QRgb edge; // lit: the rim of the lens
    QRgb offLight;
    QRgb offDark;
};

LensColours lensColours(PanelArt::Lamp which)
{
    switch (which) {
    case PanelArt::Lamp::Pass:
        return {0xfff0ffe8, 0xff3ddc5c, 0xff0f7d27, 0xff3b6a44, 0xff0f2416};
    case PanelArt::Lamp::Fault:
        return {0xfffffbe4, 0xffffb01c, 0xffaf6200, 0xff76592a, 0xff2c1f0a};
    case PanelArt::Lamp::Nfail:
    case PanelArt::Lamp::Pfail:
        break;
    }
    return {0xfffff0ea, 0xffff4436, 0xffad130b, 0xff763431, 0xff2c0e0c};
}

QColor withAlpha(QRgb rgb, int alpha)
{
    QColor c = QColor::fromRgb(rgb);
    c.setAlpha(alpha);
    return c;
}

// Where the marks under the lamps are centred, in Frame2's coordinates.
constexpr qreal markRowY = 101.0;

QPainterPath stroked(const QPainterPath &path, qreal width, Qt::PenCapStyle cap)
{
    QPainterPathStroker s;
    s.setWidth(width);
    s.setCapStyle(cap);
    s.setJoinStyle(Qt::RoundJoin);
    return s.createStroke(path);
}

// A mark printed on the lower panel, in the same ink as its lettering.
void printMark(QPainter &p, const QPainterPath &mark)
{
    p.fillPath(mark.translated(0, 0.6), QColor(255, 255, 255, 90));
    p.fillPath(mark, QColor::fromRgb(printColor));
}

} // namespace

void lamp(QPainter &p, PanelArt::Lamp which, bool lit)
{
    const LensColours k = lensColours(which);
    const QPointF c(20.25, 20.0);
    // A bright metal bezel round a dark recess that holds the lens.
    const QPainterPath bezel = circle(c, 18.6);
    dropShadow(p, bezel, {0.7, 1.4}, 1.6, QColor(0, 0, 0, 100));
    p.fillPath(bezel, litGradient(bezel.boundingRect(), QColor(0xfd, 0xfc, 0xf8),
                                  QColor(0x8e, 0x8b, 0x7f)));
    bevelRim(p, bezel, 0.8, true, 0.5);
    p.setPen(QPen(QColor(0x5a, 0x58, 0x50, 150), 0.7));
    p.setBrush(Qt::NoBrush);
    p.drawPath(bezel);
    const QPainterPath recess = circle(c, 15.0);
    p.fillPath(recess, litGradient(recess.boundingRect(), QColor(0x15, 0x16, 0x18),
                                   QColor(0x3a, 0x3b, 0x3f)));

    const QPainterPath lens = circle(c, 13.4);
    if (lit) {
        QRadialGradient body(c + QPointF(-1.5, -1.5), 14.5);
        body.setColorAt(0, QColor::fromRgb(k.core));
        body.setColorAt(0.32, QColor::fromRgb(k.mid));
        body.setColorAt(1, QColor::fromRgb(k.edge));
        p.fillPath(lens, body);
        // Light spilling over the recess and onto the bezel.
        QRadialGradient glow(c, 19);
        glow.setColorAt(0.6, withAlpha(k.mid, 150));
        glow.setColorAt(1, withAlpha(k.mid, 0));
        p.fillPath(bezel.subtracted(lens), glow);
    } else {
        QRadialGradient body(c + QPointF(-3, -4), 17);
        body.setColorAt(0, QColor::fromRgb(k.offLight));
        body.setColorAt(1, QColor::fromRgb(k.offDark));
        p.fillPath(lens, body);
        innerShadow(p, lens, {0.4, 1.0}, 1.5, QColor(0, 0, 0, 120));
    }
    // The dome of the lens reflects the light above it.
    QPainterPath spot;
    spot.addEllipse(QRectF(c.x() - 8.5, c.y() - 11, 13, 8));
    QLinearGradient shine(spot.boundingRect().topLeft(), spot.boundingRect().bottomLeft());
    shine.setColorAt(0, QColor(255, 255, 255, lit ? 170 : 95));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(spot.intersected(lens), shine);
    p.setPen(QPen(QColor(0, 0, 0, 90), 0.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(lens);
}

// A triangle whose corners are rounded by a stroke of the given width around it.
static QPainterPath roundedTriangle(QPointF a, QPointF b, QPointF c, qreal rounding)
{
    QPainterPath tri;
    tri.moveTo(a);
    tri.lineTo(b);
    tri.lineTo(c);
    tri.closeSubpath();
    QPainterPathStroker rounder;
    rounder.setWidth(rounding);
    rounder.setJoinStyle(Qt::RoundJoin);
    return tri.united(rounder.createStroke(tri)).simplified();
}

void faultSymbol(QPainter &p)
{
    // The warning triangle: amber with a black border and an exclamation mark.
    const QPainterPath outline = roundedTriangle({16.5, 2.6}, {30.6, 27.4}, {2.4, 27.4}, 2.4);
    dropShadow(p, outline, {0.6, 1.2}, 1.2, QColor(0, 0, 0, 90));
    p.fillPath(outline, QColor(0x24, 0x24, 0x24));
    const QPainterPath field = roundedTriangle({16.5, 6.9}, {27.3, 25.6}, {5.7, 25.6}, 1.2);
    p.fillPath(field, verticalGradient(field.boundingRect(), QColor(0xff, 0xd3, 0x3c),
                                       QColor(0xec, 0xa2, 0x00)));
    QPainterPath bar;
    bar.moveTo(16.5, 12.6);
    bar.lineTo(16.5, 19.2);
    p.fillPath(stroked(bar, 2.6, Qt::RoundCap), QColor(0x1c, 0x1c, 0x1c));
    p.fillPath(circle({16.5, 22.7}, 1.45), QColor(0x1c, 0x1c, 0x1c));
}

void passSymbol(QPainter &p)
{
    const QPointF o = L::imgPassSymbol.topLeft();
    const qreal cx = QRectF(L::imgLedPass).center().x() - o.x();
    const qreal cy = markRowY - o.y();
    QPainterPath tick;
    tick.moveTo(cx - 6.5, cy - 0.5);
    tick.lineTo(cx - 2.0, cy + 4.0);
    tick.lineTo(cx + 6.5, cy - 5.0);
    printMark(p, stroked(tick, 2.6, Qt::RoundCap));
}

void nfailCaption(QPainter &p)
{
    const QPointF o = L::lblNfailCaption.topLeft();
    const QPointF c(QRectF(L::imgLedNfail).center().x() - o.x(), markRowY - o.y());
    QPainterPath bar;
    bar.addRoundedRect(QRectF(c.x() - 6, c.y() - 1.3, 12, 2.6), 0.8, 0.8);
    printMark(p, bar);
}

void pfailCaption(QPainter &p)
{
    const QPointF o = L::lblPfailCaption.topLeft();
    const QPointF c(QRectF(L::imgLedPfail).center().x() - o.x(), markRowY - o.y());
    QPainterPath across, down;
    across.addRoundedRect(QRectF(c.x() - 6, c.y() - 1.3, 12, 2.6), 0.8, 0.8);
    down.addRoundedRect(QRectF(c.x() - 1.3, c.y() - 6, 2.6, 12), 0.8, 0.8);
    printMark(p, across.united(down));
}

} // namespace remotepanel::ArtDraw
