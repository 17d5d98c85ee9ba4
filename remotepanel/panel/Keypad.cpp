// The keypad, the keyboard and the window drag. Handlers never talk to the instrument: they fill
// the one command slot (a newer command replaces one not yet sent) and the poll step sends it.

#include "ArtPicture.h"
#include "Form1.h"
#include "LcdSurface.h"
#include "MyButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace remotepanel {

namespace {

constexpr int kShift = 1;
constexpr int kCtrl = 2;
constexpr int kAlt = 4;

int modifierBits(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? kShift : 0) | (m & Qt::ControlModifier ? kCtrl : 0) |
           (m & Qt::AltModifier ? kAlt : 0);
}

// The key codes the instrument's key table is written in.
int keyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    default:
        return 0;
    }
}

} // namespace

void Form1::setKey(const char *command)
{
    KeyCommand = command;
    KeyPending = true;
}

void Form1::SetNavCommand(int index)
{
    static const char *const commands[] = {"M102", "M103", "M104", "M105"};
    if (index >= 0 && index < 4) setKey(commands[index]);
}

bool Form1::keyDown(int key, int shift)
{
    switch (key) {
    case 13:
        setKey("M101");
        break;
    case 27:
        setKey("M108");
        break;
    case 37:
        setKey("M104");
        break;
    case 38:
        setKey(shift == (kShift | kCtrl) ? "M100" : "M102");
        break;
    case 39:
        setKey("M105");
        break;
    case 40:
        setKey("M103");
        break;
    case 36:
        setKey("M106");
        break;
    case 35:
        setKey("M107");
        break;
    default:
        return false;
    }
    return true;
}

void Form1::keyUp(int key)
{
    if (key == 37 || key == 27) setKey("M109");
}

void Form1::navPressed(int index, int shift)
{
    if (index == 0 && shift == (kShift | kCtrl)) {
        setKey("M100");
        return;
    }
    m_tmrMouseRepeat.start();
    RepeatDelay = int16_t(m_tmrMouseRepeat.property("Tag").toString().toInt());
    SetNavCommand(index);
}

void Form1::navReleased(int index)
{
    if (m_tmrMouseRepeat.isActive())
        m_tmrMouseRepeat.stop();
    else
        SetNavCommand(index);
    if (KeyCommand == "M104") ReleasePending = true;
}

void Form1::tmrMouseRepeat_Timer()
{
    if (RepeatDelay <= 0)
        KeyPending = true;
    else
        --RepeatDelay;
}

bool Form1::dragEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *e = static_cast<QMouseEvent *>(event);
        DragOriginX = float(e->position().x());
        DragOriginY = float(e->position().y());
        Dragging = true;
        return true;
    }
    case QEvent::MouseMove: {
        const auto *e = static_cast<QMouseEvent *>(event);
        if (Dragging)
            move(x() + int(e->position().x() - DragOriginX),
                 y() + int(e->position().y() - DragOriginY));
        return true;
    }
    case QEvent::MouseButtonRelease:
        Dragging = false;
        return true;
    default:
        return false;
    }
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease ||
        type == QEvent::ShortcutOverride) {
        auto *w = qobject_cast<QWidget *>(watched);
        // Only keys meant for this window; a dialog over it keeps its own.
        if (!w || w->window() != this || QApplication::activeModalWidget()) return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (type == QEvent::KeyPress) keyDown(keyCode(key->key()), modifierBits(key->modifiers()));
        // The keyboard's auto-repeat sends releases between the repeated presses; a key is
        // released only once, when it really comes up.
        else if (type == QEvent::KeyRelease && !key->isAutoRepeat())
            keyUp(keyCode(key->key()));
        return true; // every key is consumed: no control acts on it
    }
    if (watched == this || watched == m_fraKeypad || watched == m_picLCD || watched == m_image4 ||
        watched == m_image1)
        return dragEvent(event);
    return QWidget::eventFilter(watched, event);
}

} // namespace remotepanel
