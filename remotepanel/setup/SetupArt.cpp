/*
 * Paints the setup dialog's header band and button face in code, each as a lambda handed to
 * Kit::render with a logical size and the device pixel ratio. Neither function keeps state between
 * calls. Later strokes cover earlier ones, so backgrounds come first and text and frames last.
 */
#include "SetupArt.h"

#include "ArtKit.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace SetupArt {

namespace Kit = remotepanel::ArtKit;

QPixmap header(qreal dpr)
{
    return Kit::render(HeaderSize, dpr, [](QPainter &p) {
        const QRectF r(QPointF(0, 0), QSizeF(HeaderSize));
        p.fillRect(r, Kit::verticalGradient(r, QColor(0xfb, 0xfd, 0xff), QColor(0xd4, 0xe4, 0xf8)));

        // A faint run of serial bits along the top of the band, above the captions, as a scope
        // would show it.
        QPainterPath bits;
        // y grows downward, so the smaller value is the upper level, drawn for a 1.
        const qreal high = 3.5;
        const qreal low = 9.5;
        const int pattern[] = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};
        qreal x = 0;
        int level = 1;
        bits.moveTo(x, high);
        for (int bit : pattern) {
            // A vertical edge is added only where the bit changes: 1, 0, 1, 1 falls, rises, then
            // runs flat.
            if (bit != level) {
                bits.lineTo(x, bit ? high : low);
                level = bit;
            }
            // Spreads the 22 bits over the full width, 335 / 22 or about 15.2 each.
            x += r.width() / std::size(pattern);
            bits.lineTo(x, level ? high : low);
        }
        p.setPen(QPen(QColor(0x6a, 0x94, 0xd0, 90), 1.0));
        p.drawPath(bits);

        // The lower edge, where the band meets the dialog's face.
        p.setPen(QPen(QColor(0x9a, 0xb8, 0xe0), 1));
        // QRectF's bottom() is y plus height, here 33, so 32.5 is the centre of the last row.
        p.drawLine(QPointF(0, r.bottom() - 0.5), QPointF(r.right(), r.bottom() - 0.5));
        p.setPen(QPen(QColor(255, 255, 255, 200), 1));
        p.drawLine(QPointF(0, 0.5), QPointF(r.right(), 0.5));
    });
}

QPixmap doneFace(const QString &caption, bool pressed, bool hover, bool focused, qreal dpr)
{
    return Kit::render(DoneSize, dpr, [&](QPainter &p) {
        // The half-unit inset keeps the one-unit outline wholly inside the picture.
        const QRectF r = QRectF(QPointF(0, 0), QSizeF(DoneSize)).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor face = QColor::fromRgb(hover ? DoneHoverColor : DoneColor);
        QPainterPath shape;
        shape.addRoundedRect(r, 4, 4);
        p.fillPath(shape, pressed ? Kit::verticalGradient(r, face.darker(112), face)
                                  : Kit::verticalGradient(r, face.lighter(108), face.darker(104)));
        p.setPen(QPen(face.darker(pressed ? 190 : 160), 1));
        p.drawPath(shape);
        if (!pressed) {
            p.setPen(QPen(QColor(255, 255, 255, 150), 1));
            // Starts and stops four units in, the corner radius, to stay off the rounded corners.
            p.drawLine(QPointF(r.left() + 4, r.top() + 1.5), QPointF(r.right() - 4, r.top() + 1.5));
        }

        QFont font = QApplication::font();
        font.setPointSizeF(8.25);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0x10, 0x10, 0x10));
        p.drawText(r.translated(pressed ? 1 : 0, pressed ? 1 : 0), Qt::AlignCenter, caption);
        if (focused) {
            p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1, Qt::DotLine));
            // With no brush drawRect leaves the caption beneath it visible.
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(3.5, 3.5, -3.5, -3.5));
        }
    });
}

} // namespace SetupArt
