#pragma once

// Pictures of the setup dialog, drawn by our own code: the header band behind the field captions
// and the faces of the Done button.

#include <QPixmap>
#include <QRgb>
#include <QString>

namespace SetupArt {

inline constexpr QSize HeaderSize{335, 33};
inline constexpr QSize DoneSize{65, 33};
inline constexpr QRgb DoneColor = 0xffb6d1f5;
inline constexpr QRgb DoneHoverColor = 0xfffff4cc;

QPixmap header(qreal dpr);
// `focused` adds the dotted frame of the keyboard focus.
QPixmap doneFace(const QString &caption, bool pressed, bool hover, bool focused, qreal dpr);

} // namespace SetupArt
