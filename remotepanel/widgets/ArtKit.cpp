/*
 * Renders vector artwork into transparent pixmaps and supplies the shadows, gradients, rims and
 * lettering it is built from. Callers work in logical pixels; the shadow helpers read the density
 * of the painter's device, rasterise the shape as an alpha mask at that density, blur it, tint it
 * and draw it back at its logical origin plus an offset. Nothing is cached, so each shadow is
 * computed anew. Painting order is up to the caller: a drop shadow goes down before the body that
 * covers it, an inner shadow after the fill it darkens.
 */
#include "ArtKit.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <vector>

namespace remotepanel::ArtKit {

namespace {

qreal deviceRatio(const QPainter &p)
{
    return p.device() ? p.device()->devicePixelRatioF() : 1.0;
}

// One pass of a running-sum box blur over an 8-bit alpha image, rows then columns. Three passes
// come close enough to a Gaussian for a shadow.
void boxBlur(QImage &img, int radius)
{
    if (radius < 1) return;
    const int w = img.width();
    const int h = img.height();
    const int span = 2 * radius + 1;
    // Rows and columns are blurred in place, so each is copied here first; otherwise the running
    // sum would subtract values already overwritten.
    std::vector<int> line(std::max(w, h));
    auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < length; ++j)
                line[j] = at(i, j);
            int sum = 0;
            // Samples beyond either end count as zero while the divisor stays span, so alpha fades
            // towards the image border: with radius 1, a row of 255, 255, 255 becomes 170, 255,
            // 170.
            for (int j = -radius; j <= radius; ++j)
                sum += (j >= 0 && j < length) ? line[j] : 0;
            for (int j = 0; j < length; ++j) {
                at(i, j) = uchar(sum / span);
                const int out = j - radius;
                const int in = j + radius + 1;
                sum += (in < length ? line[in] : 0) - (out >= 0 ? line[out] : 0);
            }
        }
    };
    // Scan lines are padded to 32 bits, so rows lie bpl bytes apart, not w.
    const qsizetype bpl = img.bytesPerLine();
    uchar *bits = img.bits();
    pass(h, w, [&](int y, int x) -> uchar & { return bits[y * bpl + x]; });
    pass(w, h, [&](int x, int y) -> uchar & { return bits[y * bpl + x]; });
}

// `shape` (in the painter's logical coordinates) blurred and tinted, as an image in device
// pixels with its logical origin at `origin`.
QImage blurredMask(const QPainterPath &shape, const QRectF &area, qreal blur, qreal dpr,
                   QPointF *origin)
{
    // Three passes spread the alpha by three radii, which this margin has to hold: blur 2 at dpr 2
    // gives radius 2, a reach of 6 device pixels or 3 logical ones, against a margin of 5.
    const qreal margin = blur * 2 + 1;
    const QRectF r = area.adjusted(-margin, -margin, margin, margin);
    *origin = r.topLeft();
    QImage mask(QSize(std::ceil(r.width() * dpr), std::ceil(r.height() * dpr)),
                QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The painter must be gone before the blur edits the same pixels.
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.scale(dpr, dpr);
        mp.translate(-r.topLeft());
        mp.fillPath(shape, Qt::black);
    }
    const int radius = std::max(1, int(std::lround(blur * dpr / 2)));
    for (int i = 0; i < 3; ++i)
        boxBlur(mask, radius);
    return mask;
}

QImage tinted(const QImage &mask, QColor color, qreal dpr)
{
    QImage out(mask.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *m = mask.constScanLine(y);
        auto *o = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < mask.width(); ++x) {
            // Coverage scales the tint's own alpha: mask 128 with alpha 110 gives 55.
            const int a = m[x] * color.alpha() / 255;
            o[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
        }
    }
    out.setDevicePixelRatio(dpr);
    return out;
}

} // namespace

QPixmap render(QSize size, qreal dpr, const std::function<void(QPainter &)> &draw)
{
    // Rounding up keeps a fractional edge inside the image: 41 pixels at 1.25 make 51.25, so 52.
    QImage image(QSize(std::ceil(size.width() * dpr), std::ceil(size.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that draw works in logical pixels.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::TextAntialiasing);
        draw(p);
    }
    return QPixmap::fromImage(std::move(image));
}

void dropShadow(QPainter &p, const QPainterPath &shape, QPointF offset, qreal blur, QColor color)
{
    const qreal dpr = deviceRatio(p);
    QPointF origin;
    const QImage mask = blurredMask(shape, shape.boundingRect(), blur, dpr, &origin);
    p.drawImage(origin + offset, tinted(mask, color, dpr));
}

void innerShadow(QPainter &p, const QPainterPath &shape, QPointF offset, qreal blur, QColor color)
{
    const qreal dpr = deviceRatio(p);
    const QRectF area = shape.boundingRect();
    QPainterPath outside;
    // The frame extends further than the mask's margin of blur * 2 + 1, so the mask is solid from
    // the shape out to its border before blurring.
    outside.addRect(area.adjusted(-blur * 3 - 2, -blur * 3 - 2, blur * 3 + 2, blur * 3 + 2));
    outside = outside.subtracted(shape);
    QPointF origin;
    const QImage mask = blurredMask(outside, area, blur, dpr, &origin);
    p.save();
    p.setClipPath(shape, Qt::IntersectClip);
    p.drawImage(origin + offset, tinted(mask, color, dpr));
    p.restore();
}

QLinearGradient litGradient(const QRectF &r, QColor light, QColor dark)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, light);
    g.setColorAt(1, dark);
    return g;
}

QLinearGradient verticalGradient(const QRectF &r, QColor top, QColor bottom)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

QPainterPath circle(QPointF centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

void bevelRim(QPainter &p, const QPainterPath &shape, qreal width, bool raised, qreal strength)
{
    const QRectF r = shape.boundingRect();
    // Strength has to stay within 0 to 1 for valid alphas; 0.5 gives 127 for light and 100 for
    // dark.
    QColor light(255, 255, 255, int(255 * strength));
    QColor dark(0, 0, 0, int(200 * strength));
    if (!raised) std::swap(light, dark);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, light);
    g.setColorAt(0.45, QColor(light.red(), light.green(), light.blue(), 0));
    g.setColorAt(0.55, QColor(dark.red(), dark.green(), dark.blue(), 0));
    g.setColorAt(1, dark);
    p.save();
    p.setClipPath(shape, Qt::IntersectClip);
    p.setBrush(Qt::NoBrush);
    // The pen straddles the outline and the clip removes its outer half, so doubling leaves a rim
    // of width inside the shape.
    p.setPen(QPen(QBrush(g), width * 2));
    p.drawPath(shape);
    p.restore();
}

void printText(QPainter &p, const QString &text, QPointF centre, qreal pixelSize, bool bold,
               qreal letterSpacing, QColor color)
{
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    // Font pixel sizes are whole numbers: 8.5 becomes 9.
    font.setPixelSize(qMax(1, int(std::lround(pixelSize))));
    font.setBold(bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF fm(font);
    // Trailing letter spacing is not ink: leave it out when centring.
    const qreal w = fm.horizontalAdvance(text) - letterSpacing;
    // The baseline sits half a capital's height below the centre, so descenders do not shift the
    // text.
    const QPointF base(centre.x() - w / 2, centre.y() + fm.capHeight() / 2);
    QPainterPath path;
    path.addText(base, font, text);
    p.save();
    p.setPen(Qt::NoPen);
    // A faint light line below the print lifts it off the face like ink on a moulded plate.
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawPath(path.translated(0, 0.6));
    p.setBrush(color);
    p.drawPath(path);
    p.restore();
}

} // namespace remotepanel::ArtKit
