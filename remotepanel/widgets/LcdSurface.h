#pragma once

// picLCD: the two-line, sixteen-character LCD. It keeps the two lines it was last given and
// shows them as a persistent picture: the dots are rendered once per change (and again only when
// the screen's pixel density changes), and a repaint just copies that picture.

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace remotepanel {

class LcdSurface : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Width = 341;
    static constexpr int Height = 86;
    static constexpr int LineCount = 2;
    static constexpr int CharsPerLine = 16;
    static constexpr QRgb BackgroundColor = 0xff0000ff;
    static constexpr QRgb LitColor = 0xffffffff;

    explicit LcdSurface(QWidget *parent = nullptr);

    // Shows the first CharsPerLine bytes of each line, every byte as its own glyph; an empty line
    // leaves its row background.
    void setLines(const QByteArray &upper, const QByteArray &lower);
    void clear();
    QByteArray line(int index) const { return m_lines[index]; }

    QSize sizeHint() const override { return {Width, Height}; }

    // The place of character cell `cell` of line `line`, in logical pixels of the surface.
    static QRectF cellRect(int line, int cell);
    // Where the dot (row, column) of that cell lies, in device pixels at density dpr.
    static QRect dotPixels(int line, int cell, int row, int column, qreal dpr);

    // Draws the whole surface (the background and the lit dots of the characters there are) into
    // a 341 x 86 logical area at the painter's origin, every dot on whole pixels of the
    // painter's device.
    static void paint(QPainter &painter, const QByteArray &upper, const QByteArray &lower);
    static QImage render(const QByteArray &upper, const QByteArray &lower, qreal dpr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QByteArray m_lines[LineCount];
    QImage m_picture;
};

} // namespace remotepanel
