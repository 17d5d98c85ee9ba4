#pragma once

// A picture control: shows one piece of the panel artwork at the pixel density of the screen it
// is on, asking its source again when that density changes. Transparent where the picture is.

#include <QPixmap>
#include <QWidget>
#include <functional>

namespace remotepanel {

class ArtPicture : public QWidget
{
    Q_OBJECT

public:
    using Source = std::function<QPixmap(qreal dpr)>;

    explicit ArtPicture(QWidget *parent = nullptr);
    ArtPicture(Source source, QWidget *parent = nullptr);

    void setSource(Source source);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Source m_source;
};

} // namespace remotepanel
