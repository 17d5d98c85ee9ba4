/*
 * Stores a function instead of a picture and calls it on every paint with the widget's current
 * density; without a source nothing is painted.
 */
#include "ArtPicture.h"

#include <QPainter>

namespace remotepanel {

ArtPicture::ArtPicture(QWidget *parent) : QWidget(parent) {}

ArtPicture::ArtPicture(Source source, QWidget *parent) : QWidget(parent)
{
    setSource(std::move(source));
}

void ArtPicture::setSource(Source source)
{
    m_source = std::move(source);
    // The size hint comes from the source, so layouts must ask again.
    updateGeometry();
    update();
}

QSize ArtPicture::sizeHint() const
{
    return m_source ? m_source(1.0).deviceIndependentSize().toSize() : QWidget::sizeHint();
}

void ArtPicture::paintEvent(QPaintEvent *)
{
    if (!m_source) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(rect(), m_source(devicePixelRatioF()));
}

} // namespace remotepanel
