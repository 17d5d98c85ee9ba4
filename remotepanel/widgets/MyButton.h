#pragma once

// The image button of the panel and its dialogs: it shows a picture (another one while it is
// held down), and reports the press and the release of any mouse button separately, each with
// the button, the modifier bits and the pointer position; a left-button click also emits
// clicked(). It never takes the keyboard focus unless told to and never draws a focus frame:
// the panel window handles the keys itself.
//
// Where the picture is transparent the button is not there: clicks fall through to whatever
// lies below, so pictures of keys that overlap in their rectangles (the round keypad) each
// answer only over their own key.

#include <QAbstractButton>
#include <functional>

namespace remotepanel {

class MyButton : public QAbstractButton
{
    Q_OBJECT

public:
    // Bits of the modifier value that press and release report.
    enum ModifierBit { ShiftBit = 1, CtrlBit = 2, AltBit = 4 };

    // Gives the face for the pressed state and a device pixel ratio.
    using PictureSource = std::function<QPixmap(bool pressed, qreal dpr)>;

    explicit MyButton(QWidget *parent = nullptr);

    void setPictures(PictureSource source);
    void setPictures(const QPixmap &normal, const QPixmap &pressed);

    QSize sizeHint() const override;

    static int modifierBits(Qt::KeyboardModifiers modifiers);

signals:
    void mousePress(Qt::MouseButton button, int shift, int x, int y);
    void mouseRelease(Qt::MouseButton button, int shift, int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void updateShape();
    bool showsPressed() const;

    PictureSource m_source;
    Qt::MouseButtons m_held;
};

} // namespace remotepanel
