#pragma once

// P1, the terminal's picture: green text on black in a picture that keeps its drawing. Text is
// printed at a pen position that the caller moves; scrolling is one block copy of the picture's
// own pixels. Characters printed in a row are drawn together, so that a loader's fast output
// costs one text call per run instead of one per character.

#include <QFrame>
#include <QImage>
#include <QRawFont>
#include <QString>
#include <QTimer>
#include <array>

namespace remotepanel {

class TerminalPicture : public QFrame
{
    Q_OBJECT
public:
    explicit TerminalPicture(QWidget *parent = nullptr);

    // Sizes in pixels of a sample text in the picture's font.
    int textHeight(const QString &sample) const;
    int textWidth(const QString &sample) const;

    // The drawing area inside the border.
    QSize innerSize() const { return contentsRect().size(); }
    int border() const { return frameWidth(); }

    // Prints one character at the pen, which moves on by its width; no line end.
    void print(char c);
    // The pen goes to the left edge of the next line.
    void lineEnd();
    QPoint pen() const { return m_pen; }
    void setPen(const QPoint &pen);
    void clear(); // black, and the pen at the top left
    // Copies a rectangle of the picture onto another place of it (source pixels as they were).
    void blockCopy(const QRect &source, const QPoint &target);

    // What the picture shows inside its border.
    QImage image();

signals:
    // Every key pressed while the picture has the focus (it is consumed: nothing is echoed).
    void keyPressed(const QString &text);
    void doubleClicked();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void flush();
    void changed(const QRect &rect);
    QSize logicalSize() const { return {m_image.width(), m_height}; }
    // Puts the picture back at the top of its store.
    void settle();

    // The picture is rows m_offset to m_offset + m_height of the store; the rows below are
    // room for scrolls that have not moved the pixels yet. A scroll of the whole picture by a
    // line moves only that line's worth of rows; the big move comes once the room is used up.
    QImage m_image;
    int m_height = 0;
    int m_offset = 0;
    QPoint m_pen;
    // Every character takes one cell of whole pixels, so the columns line up as counted.
    QRawFont m_rawFont;
    std::array<quint32, 256> m_glyph{};
    int m_cell = 0;
    int m_ascent = 0;
    int m_lineHeight = 0;
    // Printed and not drawn yet: the glyphs and where the first one goes.
    QList<quint32> m_run;
    QPoint m_runAt;
    int m_runWidth = 0;
    // What changed since the screen last showed it; shown at most 50 times a second.
    QRect m_dirty;
    QTimer m_repaint;
};

} // namespace remotepanel
