// The large surfaces: the instrument's face, the LCD bezel and the lower panel that carries the
// lamps and the Start and Reset keys.

#include "ArtDraw.h"
#include "ArtKit.h"
#include "PanelLayout.h"

#include <QPainter>

namespace remotepanel::ArtDraw {

using namespace ArtKit;
namespace L = PanelLayout;

namespace {

void screw(QPainter &p, QPointF c, qreal slotAngle)
{
    // Countersunk: a recess in the face, the head lying a little below the surface.
    const QPainterPath recess = circle(c, 4.6);
    p.fillPath(recess, QColor(0xc9, 0xc5, 0xb2));
    innerShadow(p, recess, {0.4, 0.8}, 1.0, QColor(0, 0, 0, 110));
    const QPainterPath head = circle(c, 3.7);
    p.fillPath(
        head, litGradient(head.boundingRect(), QColor(0xf7, 0xf6, 0xf0), QColor(0xa2, 0x9f, 0x92)));
    bevelRim(p, head, 0.5, true, 0.5);
    p.save();
    p.translate(c);
    p.rotate(slotAngle);
    p.setPen(QPen(QColor(0x5e, 0x5b, 0x52), 1.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-2.4, 0), QPointF(2.4, 0));
    p.drawLine(QPointF(0, -2.4), QPointF(0, 2.4));
    p.restore();
}

} // namespace

void instrumentFace(QPainter &p)
{
    const QRectF r(QPointF(0, 0), L::WindowSize);
    // The inner face stays one flat colour: the keypad's frame is painted in it and must not show
    // as a patch. The depth is all at the edge.
    p.fillRect(r, QColor::fromRgb(faceColor));
    QPainterPath edge;
    edge.addRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    bevelRim(p, edge, 2.0, true, 0.75);
    p.setPen(QPen(QColor(0x8e, 0x8b, 0x7d), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    // A moulded step 7 pixels in from the edge frames the face.
    QPainterPath step;
    step.addRoundedRect(r.adjusted(7.5, 7.5, -7.5, -7.5), 6, 6);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
    p.drawPath(step.translated(0.6, 0.6));
    p.setPen(QPen(QColor(0xb4, 0xb0, 0x9c), 1));
    p.drawPath(step);

    const QPointF corner(16.5, 16.5);
    screw(p, corner, 25);
    screw(p, {r.width() - corner.x(), corner.y()}, 70);
    screw(p, {corner.x(), r.height() - corner.y()}, -20);
    screw(p, {r.width() - corner.x(), r.height() - corner.y()}, 40);
}

void lcdBezel(QPainter &p)
{
    const QRectF r(QPointF(0, 0), L::Image4.size());
    // The bezel stands on the face; its shadow falls inside the picture's own bottom margin.
    const QRectF bodyRect = r.adjusted(1, 0.5, -2, -2.5);
    QPainterPath body;
    body.addRoundedRect(bodyRect, 9, 9);
    dropShadow(p, body, {0.8, 1.6}, 2.0, QColor(0, 0, 0, 95));
    p.fillPath(body,
               verticalGradient(bodyRect, QColor(0x5d, 0x61, 0x69), QColor(0x36, 0x39, 0x3f)));
    // A wide soft sheen from the top left gives the moulding its curve.
    QRadialGradient sheen(bodyRect.topLeft() + QPointF(60, -40), 320);
    sheen.setColorAt(0, QColor(255, 255, 255, 40));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(body, sheen);
    bevelRim(p, body, 1.0, true, 0.45);
    p.setPen(QPen(QColor(0x1b, 0x1d, 0x21, 200), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);

    // The window: a recess with a black surround in which the display glass sits.
    const QRectF lcd = L::picLCD;
    QPainterPath window;
    window.addRoundedRect(lcd.adjusted(-5, -5, 5, 5), 4, 4);
    p.fillPath(window, QColor(0x0e, 0x0f, 0x12));
    innerShadow(p, window, {0.6, 1.4}, 2.0, QColor(0, 0, 0, 200));
    bevelRim(p, window, 0.8, false, 0.55);
    // The glass's edge catches a little of the light just outside the display.
    p.setPen(QPen(QColor(0x3a, 0x4a, 0x9a, 160), 1));
    p.drawRect(lcd.adjusted(-0.5, -0.5, 0.5, 0.5));
}

void lowerPanel(QPainter &p)
{
    const QRectF r(QPointF(0, 0), L::Image1.size());
    // A recessed plate, a shade darker than the face, that holds the lamps and the two large
    // keys.
    const QRectF plateRect = r.adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath plate;
    plate.addRoundedRect(plateRect, 10, 10);
    p.fillPath(plate,
               verticalGradient(plateRect, QColor(0xdf, 0xdb, 0xc8), QColor(0xd6, 0xd2, 0xbe)));
    innerShadow(p, plate, {0.6, 1.6}, 3.0, QColor(0, 0, 0, 85));
    bevelRim(p, plate, 1.0, false, 0.55);

    const QColor ink = QColor::fromRgb(printColor);
    const qreal labelY = 27.5;
    const auto above = [&](const QRect &lamp) {
        return QPointF(QRectF(lamp).center().x(), labelY);
    };
    printText(p, QStringLiteral("N-FAIL"), above(L::imgLedNfail), 8.5, true, 0.8, ink);
    printText(p, QStringLiteral("PASS"), above(L::imgLedPass), 8.5, true, 0.8, ink);
    printText(p, QStringLiteral("P-FAIL"), above(L::imgLedPfail), 8.5, true, 0.8, ink);
    const qreal keyLabelY = 101.5;
    printText(p, QStringLiteral("RESET"), {QRectF(L::btnReset).center().x(), keyLabelY}, 8.5, true,
              0.8, ink);
    printText(p, QStringLiteral("START"), {QRectF(L::btnStart).center().x(), keyLabelY}, 8.5, true,
              0.8, ink);

    // Grooves part the test result, the fault indication and the keys.
    const auto groove = [&](qreal x) {
        p.setPen(QPen(QColor(0, 0, 0, 60), 1));
        p.drawLine(QPointF(x, 22), QPointF(x, 114));
        p.setPen(QPen(QColor(255, 255, 255, 150), 1));
        p.drawLine(QPointF(x + 1, 22), QPointF(x + 1, 114));
    };
    groove(348.5);
    groove(447.5);

    printText(p, QStringLiteral("TQV318"), {58, 62}, 19, true, 1.5, ink);
    p.setPen(QPen(QColor(0xb8, 0x3a, 0x2c), 2));
    p.drawLine(QPointF(26, 76), QPointF(90, 76));
}

} // namespace remotepanel::ArtDraw
