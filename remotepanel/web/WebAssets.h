#pragma once

// What the page is drawn from, made by the same code as the window: the LCD's dot font and dot
// geometry, the places of the controls, and the artwork as PNG pictures.

#include <QByteArray>
#include <QString>
#include <optional>

namespace remotepanel::web {

// Densities the page may ask for; anything else is answered with the nearest.
qreal clampedDensity(const QString &text);

// The glyph table (256 x 8 rows, bit 4 leftmost), the colours and every dot cell's place in
// device pixels at dpr, so the page lights the same pixels as the window.
QByteArray lcdJson(qreal dpr);
// The window's controls: size, colour and each picture's place and name.
QByteArray layoutJson();
// One picture of the panel by its name in layoutJson, as PNG; nullopt for an unknown name.
std::optional<QByteArray> artPng(const QString &name, qreal dpr);

} // namespace remotepanel::web
