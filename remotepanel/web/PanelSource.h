#pragma once

// What the web front end needs of the panel it serves: the display, the keys, a picture of the
// panel. The program's session implements it; the front end never reaches past it.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

namespace remotepanel::web {

// The keys of the panel's keypad, as the page names them.
enum class PadKey { Up, Down, Left, Right, Enter, Escape, Start, Reset };

struct DisplayState
{
    QByteArray upper; // the instrument's own 8-bit codes, at most 16
    QByteArray lower;
    int lampBits = 0;
    QString link; // empty while the link is up, else why it is not

    friend bool operator==(const DisplayState &, const DisplayState &) = default;
};

class PanelSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual DisplayState display() const = 0;
    // The two LCD lines and the lamps as readable text.
    virtual QString displayText() const = 0;
    // The panel as its window draws it.
    virtual QImage snapshot() const = 0;
    // A keypad key pressed or released with the mouse; the panel repeats a held key itself.
    // modifiers: bit 0 Shift, bit 1 Ctrl, bit 2 Alt.
    virtual void padKey(PadKey key, bool down, int modifiers) = 0;
    // A key of the keyboard by its key code (13 Enter, 27 Escape, 35 End, 36 Home, 37 to 40
    // the arrows); the keyboard repeats by itself.
    virtual void keyboardKey(int code, bool down, int modifiers) = 0;

Q_SIGNALS:
    void displayChanged();
};

} // namespace remotepanel::web
