#include "TerminalButton.h"

#include "MyButton.h"

#include <QPainter>
#include <QPixmap>

namespace remotepanel {

namespace {
constexpr QRgb Face = 0xB6D1F5;
constexpr QRgb FaceUnderPointer = 0xFFF4CC;

QPixmap face(const MyButton *button, bool pressed, qreal dpr)
{
    const QSize size = button->size();
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor base = QColor::fromRgb(button->underMouse() ? FaceUnderPointer : Face);
    p.setPen(QColor::fromRgb(0x7F9DB9));
    p.setBrush(pressed ? base.darker(112) : base);
    p.drawRoundedRect(r, 3, 3);
    p.setPen(button->isEnabled() ? QColor(Qt::black) : QColor(Qt::gray));
    p.setFont(button->font());
    const QRectF text = pressed ? r.translated(1, 1) : r;
    p.drawText(text, Qt::AlignCenter | Qt::TextShowMnemonic, button->text());
    return pm;
}
} // namespace

MyButton *makeTerminalButton(QWidget *parent, const QString &objectName, const QString &caption,
                             const QRect &place)
{
    auto *button = new MyButton(parent);
    button->setObjectName(objectName);
    button->setText(caption); // the access key comes with the caption
    button->setGeometry(place);
    button->setAttribute(Qt::WA_Hover); // repainted as the pointer comes and goes
    button->setPictures([button](bool pressed, qreal dpr) { return face(button, pressed, dpr); });
    return button;
}

} // namespace remotepanel
