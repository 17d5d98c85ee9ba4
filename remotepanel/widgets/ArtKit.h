#pragma once

// Drawing helpers shared by the panel artwork: one light from the top left, soft shadows and
// the few materials the panel is made of. Everything is drawn as vectors in logical pixels, so a
// picture rendered at any device pixel ratio is sharp.

#include "PanelLayout.h"

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

class QPainter;

namespace remotepanel::ArtKit {

// Colours of the panel. The face is the window's own colour, so that plain frames on it vanish.
inline constexpr QRgb faceColor = PanelLayout::WindowColor;
inline constexpr QRgb printColor = 0xff4a4a46; // screen-printed marks on the panel

// A transparent picture of `size` logical pixels at `dpr`, drawn by `draw` with antialiasing.
QPixmap render(QSize size, qreal dpr, const std::function<void(QPainter &)> &draw);

// Shadow of `shape` cast onto what lies under it, blurred by `blur` logical pixels.
void dropShadow(QPainter &p, const QPainterPath &shape, QPointF offset, qreal blur, QColor color);
// Shadow inside `shape`, as cast by its rim when the shape lies lower than its surround.
void innerShadow(QPainter &p, const QPainterPath &shape, QPointF offset, qreal blur, QColor color);

// Gradient across `r` from its top-left (lit) to its bottom-right (shaded) corner.
QLinearGradient litGradient(const QRectF &r, QColor light, QColor dark);
// Gradient from the top edge of `r` to its bottom edge.
QLinearGradient verticalGradient(const QRectF &r, QColor top, QColor bottom);

QPainterPath circle(QPointF centre, qreal radius);

// A hairline rim that is light where the light falls on it and dark on the far side: raised
// when `raised`, recessed otherwise.
void bevelRim(QPainter &p, const QPainterPath &shape, qreal width, bool raised, qreal strength);

// Text drawn as if screen-printed on the face, centred on `centre`.
void printText(QPainter &p, const QString &text, QPointF centre, qreal pixelSize, bool bold,
               qreal letterSpacing, QColor color);

} // namespace remotepanel::ArtKit
