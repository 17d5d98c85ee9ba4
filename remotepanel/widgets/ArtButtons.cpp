// The keys. All share one moulding: a raised body lit from the top left that casts a soft
// shadow; pressed, it sinks by a pixel, its shadow shrinks and its rim shades its top edge.

#include "ArtDraw.h"
#include "ArtKit.h"
#include "PanelLayout.h"

#include <QFont>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>
#include <cmath>

namespace remotepanel::ArtDraw {

using namespace ArtKit;
namespace L = PanelLayout;

namespace {

constexpr qreal pressDepth = 1.0;

// The navigation pad in fraKeypad's coordinates: a ring of four keys around Enter.
constexpr QPointF padCentre(96, 68);
constexpr qreal padOuter = 61.5;
constexpr qreal padInner = 29.5;
constexpr qreal padGap = 3.0; // half the gap between two keys of the ring
constexpr qreal cornerRound = 3.0;

// Angles that turn the up key into btnNav(index).
constexpr qreal navRotation[4] = {0, 180, 270, 90};

QPainterPath roundedOff(const QPainterPath &core, qreal radius)
{
    QPainterPathStroker stroker;
    stroker.setWidth(2 * radius);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    return core.united(stroker.createStroke(core)).simplified();
}

// The up key in pad coordinates; the others are turned copies of it.
QPainterPath upKeyInPad()
{
    const qreal rho = cornerRound;
    QPainterPath ring =
        circle(padCentre, padOuter - rho).subtracted(circle(padCentre, padInner + rho));
    const qreal apex = (padGap + rho) * std::sqrt(2.0);
    QPainterPath wedge;
    wedge.moveTo(padCentre + QPointF(0, -apex));
    wedge.lineTo(padCentre + QPointF(-200, -200 - apex));
    wedge.lineTo(padCentre + QPointF(200, -200 - apex));
    wedge.closeSubpath();
    return roundedOff(ring.intersected(wedge), rho);
}

QTransform padRotation(int index)
{
    QTransform t;
    t.translate(padCentre.x(), padCentre.y());
    t.rotate(navRotation[index]);
    t.translate(-padCentre.x(), -padCentre.y());
    return t;
}

struct Moulding
{
    QColor light;
    QColor dark;
};

constexpr QRgb keyLight = 0xff6a6f79;
constexpr QRgb keyDark = 0xff30333a;

// A raised key of outline `shape`. `lightArea` is the area its gradient spans, so keys that
// belong together (the pad) are lit as one piece.
void key(QPainter &p, const QPainterPath &shape, const QRectF &lightArea, Moulding m, bool pressed)
{
    if (pressed)
        dropShadow(p, shape, {0.3, 0.8}, 1.2, QColor(0, 0, 0, 90));
    else
        dropShadow(p, shape, {0.8, 1.8}, 2.2, QColor(0, 0, 0, 110));
    const QPainterPath body = pressed ? shape.translated(0, pressDepth) : shape;
    const QColor light = pressed ? m.light.darker(112) : m.light;
    const QColor dark = pressed ? m.dark.darker(108) : m.dark;
    p.fillPath(body, litGradient(lightArea.translated(0, pressed ? pressDepth : 0), light, dark));
    QRadialGradient sheen(lightArea.topLeft() +
                              QPointF(lightArea.width() * 0.3, lightArea.height() * 0.2),
                          std::max(lightArea.width(), lightArea.height()) * 0.7);
    sheen.setColorAt(0, QColor(255, 255, 255, pressed ? 18 : 34));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(body, sheen);
    if (pressed)
        innerShadow(p, body, {0.4, 1.2}, 1.6, QColor(0, 0, 0, 130));
    else
        bevelRim(p, body, 1.0, true, 0.4);
    p.setPen(QPen(QColor(0x16, 0x17, 0x1a, 170), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
}

// Light print on a dark key, with a dark edge below it that sets it into the surface.
void keyMark(QPainter &p, const QPainterPath &mark, bool pressed)
{
    const QPainterPath m = pressed ? mark.translated(0, pressDepth) : mark;
    p.setPen(Qt::NoPen);
    p.fillPath(m.translated(0, 0.7), QColor(0, 0, 0, 90));
    p.fillPath(m, QColor(0xee, 0xee, 0xea));
}

QPainterPath strokeOf(const QPainterPath &path, qreal width)
{
    QPainterPathStroker s;
    s.setWidth(width);
    s.setCapStyle(Qt::RoundCap);
    s.setJoinStyle(Qt::RoundJoin);
    return s.createStroke(path);
}

QPainterPath triangle(QPointF tip, QPointF a, QPointF b)
{
    QPainterPath t;
    t.moveTo(tip);
    t.lineTo(a);
    t.lineTo(b);
    t.closeSubpath();
    return roundedOff(t, 0.7);
}

// A round key cap with a raised metal ring round it, as the large Start and Reset keys have.
void capKey(QPainter &p, QSizeF size, QColor light, QColor dark, bool pressed,
            const QPainterPath &mark)
{
    const QPointF c(size.width() / 2, size.height() / 2 - 0.5);
    const qreal ringR = size.width() / 2 - 2.0;
    const QPainterPath ring = circle(c, ringR);
    dropShadow(p, ring, {0.8, 1.6}, 2.0, QColor(0, 0, 0, 100));
    p.fillPath(
        ring, litGradient(ring.boundingRect(), QColor(0xfb, 0xfa, 0xf5), QColor(0x93, 0x90, 0x84)));
    bevelRim(p, ring, 0.8, true, 0.5);
    p.setPen(QPen(QColor(0x5a, 0x58, 0x50, 160), 0.7));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ring);
    // The well the cap moves in.
    const QPainterPath well = circle(c, ringR - 4.2);
    p.fillPath(well, QColor(0x24, 0x25, 0x28));
    const QPainterPath cap = circle(c + QPointF(0, pressed ? pressDepth : 0), ringR - 5.2);
    const QColor l = pressed ? light.darker(115) : light;
    const QColor d = pressed ? dark.darker(110) : dark;
    p.fillPath(cap, litGradient(cap.boundingRect(), l, d));
    QRadialGradient gloss(cap.boundingRect().topLeft() + QPointF(ringR * 0.55, ringR * 0.35),
                          ringR * 0.9);
    gloss.setColorAt(0, QColor(255, 255, 255, pressed ? 60 : 105));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(cap, gloss);
    if (pressed)
        innerShadow(p, cap, {0.4, 1.3}, 1.8, QColor(0, 0, 0, 140));
    else
        bevelRim(p, cap, 0.9, true, 0.45);
    p.setPen(QPen(QColor(0, 0, 0, 110), 0.7));
    p.drawPath(cap);
    keyMark(p, mark, pressed);
}

// The two small round keys of the PC side (Setup, Exit): light plastic with a dark symbol.
void smallKey(QPainter &p, bool pressed, const QPainterPath &symbol)
{
    const QPointF c(11.75, 11.5);
    const QPainterPath body = circle(c, 10.2);
    if (pressed)
        dropShadow(p, body, {0.2, 0.5}, 0.8, QColor(0, 0, 0, 80));
    else
        dropShadow(p, body, {0.6, 1.2}, 1.4, QColor(0, 0, 0, 100));
    const QPainterPath b = pressed ? body.translated(0, 0.7) : body;
    p.fillPath(b, litGradient(b.boundingRect(),
                              pressed ? QColor(0xe6, 0xe4, 0xdb) : QColor(0xfc, 0xfb, 0xf7),
                              pressed ? QColor(0xa8, 0xa5, 0x98) : QColor(0xb8, 0xb5, 0xa7)));
    if (pressed)
        innerShadow(p, b, {0.3, 0.9}, 1.2, QColor(0, 0, 0, 110));
    else
        bevelRim(p, b, 0.7, true, 0.6);
    p.setPen(QPen(QColor(0x86, 0x83, 0x76), 0.7));
    p.setBrush(Qt::NoBrush);
    p.drawPath(b);
    const QPainterPath s = symbol.translated(0, pressed ? 0.7 : 0);
    p.fillPath(s.translated(0, 0.6), QColor(255, 255, 255, 160));
    p.fillPath(s, QColor(0x3c, 0x3e, 0x44));
}

} // namespace

QPainterPath navKeyShape(int index)
{
    static const QPainterPath up = upKeyInPad();
    return padRotation(index).map(up).translated(-QPointF(L::btnNav[index].topLeft()));
}

void navButton(QPainter &p, int index, bool pressed)
{
    const QPointF origin = L::btnNav[index].topLeft();
    const QRectF pad(padCentre - QPointF(padOuter, padOuter), QSizeF(2 * padOuter, 2 * padOuter));
    key(p, navKeyShape(index), pad.translated(-origin),
        {QColor::fromRgb(keyLight), QColor::fromRgb(keyDark)}, pressed);
    // The arrow: a small triangle pointing away from the pad's centre.
    const qreal r = (padOuter + padInner) / 2 + 0.5;
    QPainterPath arrow = triangle(padCentre + QPointF(0, -r - 5), padCentre + QPointF(-7, -r + 2.5),
                                  padCentre + QPointF(7, -r + 2.5));
    arrow = padRotation(index).map(arrow).translated(-origin);
    keyMark(p, arrow, pressed);
}

void enterButton(QPainter &p, bool pressed)
{
    const QPointF c(24.25, 24.0);
    const QPainterPath body = circle(c, 21.3);
    key(p, body, body.boundingRect(), {QColor(0x5d, 0x70, 0x89), QColor(0x2a, 0x36, 0x46)},
        pressed);
    QPainterPath hook;
    hook.moveTo(c + QPointF(7.5, -7));
    hook.lineTo(c + QPointF(7.5, 3));
    hook.lineTo(c + QPointF(-4.5, 3));
    QPainterPath mark = strokeOf(hook, 2.4);
    mark =
        mark.united(triangle(c + QPointF(-10, 3), c + QPointF(-3.5, -2.5), c + QPointF(-3.5, 8.5)));
    keyMark(p, mark, pressed);
}

void escapeButton(QPainter &p, bool pressed)
{
    const QPointF c(19.5, 19.0);
    const QPainterPath body = circle(c, 17.0);
    key(p, body, body.boundingRect(), {QColor::fromRgb(keyLight), QColor::fromRgb(keyDark)},
        pressed);
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    font.setHintingPreference(QFont::PreferNoHinting);
    QPainterPath text;
    text.addText(0, 0, font, QStringLiteral("ESC"));
    const QRectF b = text.boundingRect();
    keyMark(p, text.translated(c - b.center()), pressed);
}

void startButton(QPainter &p, bool pressed)
{
    const QSizeF s = L::btnStart.size();
    const QPointF c(s.width() / 2, s.height() / 2 - 0.5);
    // The play triangle's centre of mass, not its box, sits on the key's centre.
    const QPainterPath mark =
        triangle(c + QPointF(9, 0), c + QPointF(-4.5, -8), c + QPointF(-4.5, 8));
    capKey(p, s, QColor(0x62, 0xcf, 0x7c), QColor(0x17, 0x72, 0x30), pressed, mark);
}

void resetButton(QPainter &p, bool pressed)
{
    const QSizeF s = L::btnReset.size();
    const QPointF c(s.width() / 2, s.height() / 2 - 0.5);
    // An open circle with an arrow head turning clockwise: start again.
    const qreal r = 7.5;
    const QRectF box(c - QPointF(r, r), QSizeF(2 * r, 2 * r));
    const qreal gapEnd = 110; // degrees, counter-clockwise from three o'clock
    QPainterPath arc;
    arc.arcMoveTo(box, gapEnd);
    arc.arcTo(box, gapEnd, 290);
    QPainterPath mark = strokeOf(arc, 2.6);
    const qreal a = qDegreesToRadians(gapEnd);
    const QPointF radial(std::cos(a), -std::sin(a));
    const QPointF along(std::sin(a), std::cos(a)); // clockwise tangent, on screen
    const QPointF end = c + radial * r;
    mark = mark.united(triangle(end + along * 5.0, end - along * 1.0 + radial * 4.3,
                                end - along * 1.0 - radial * 4.3));
    capKey(p, s, QColor(0xf0, 0x6e, 0x5c), QColor(0x9c, 0x1e, 0x17), pressed, mark);
}

void setupButton(QPainter &p, bool pressed)
{
    const QPointF c(11.75, 11.5);
    QPainterPath gear;
    const int teeth = 8;
    for (int i = 0; i < teeth; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-1.3, -6.6, 2.6, 3.0), 0.5, 0.5);
        gear.addPath(QTransform().translate(c.x(), c.y()).rotate(i * 360.0 / teeth).map(tooth));
    }
    gear = gear.united(circle(c, 4.7)).subtracted(circle(c, 1.9));
    smallKey(p, pressed, gear);
}

void exitButton(QPainter &p, bool pressed)
{
    const QPointF c(11.75, 11.8);
    QPainterPath arc;
    const QRectF box(c - QPointF(5, 5), QSizeF(10, 10));
    // The power symbol: a ring open at the top with a bar through the gap.
    arc.arcMoveTo(box, 125);
    arc.arcTo(box, 125, 290);
    QPainterPath mark = strokeOf(arc, 1.7);
    QPainterPath bar;
    bar.moveTo(c + QPointF(0, -6.5));
    bar.lineTo(c + QPointF(0, -0.5));
    mark = mark.united(strokeOf(bar, 1.7));
    smallKey(p, pressed, mark);
}

} // namespace remotepanel::ArtDraw
