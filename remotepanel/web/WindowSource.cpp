#include "WindowSource.h"

#include "Form1.h"
#include "MyButton.h"
#include "PanelDisplay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace remotepanel::web {

namespace {

Qt::KeyboardModifiers qtModifiers(int bits)
{
    Qt::KeyboardModifiers m;
    if (bits & 1) m |= Qt::ShiftModifier;
    if (bits & 2) m |= Qt::ControlModifier;
    if (bits & 4) m |= Qt::AltModifier;
    return m;
}

int qtKey(int code)
{
    switch (code) {
    case 13: return Qt::Key_Return;
    case 27: return Qt::Key_Escape;
    case 35: return Qt::Key_End;
    case 36: return Qt::Key_Home;
    case 37: return Qt::Key_Left;
    case 38: return Qt::Key_Up;
    case 39: return Qt::Key_Right;
    case 40: return Qt::Key_Down;
    default: return 0;
    }
}

QString buttonName(PadKey key)
{
    switch (key) {
    case PadKey::Up: return QStringLiteral("btnNav(0)");
    case PadKey::Down: return QStringLiteral("btnNav(1)");
    case PadKey::Left: return QStringLiteral("btnNav(2)");
    case PadKey::Right: return QStringLiteral("btnNav(3)");
    case PadKey::Enter: return QStringLiteral("btnEnter");
    case PadKey::Escape: return QStringLiteral("btnEscape");
    case PadKey::Start: return QStringLiteral("btnStart");
    case PadKey::Reset: return QStringLiteral("btnReset");
    }
    return {};
}

} // namespace

WindowSource::WindowSource(Form1 &form, QObject *parent) : PanelSource(parent), m_form(form)
{
    connect(&form, &Form1::pollStepDone, this, [this] {
        const DisplayState now = display();
        if (now == m_last) return;
        m_last = now;
        Q_EMIT displayChanged();
    });
}

DisplayState WindowSource::display() const
{
    return {m_form.LcdLine1.left(16), m_form.LcdLine2.left(16), m_form.LampBits, {}};
}

QString WindowSource::displayText() const
{
    PanelDisplay d;
    d.line1 = m_form.LcdLine1;
    d.line2 = m_form.LcdLine2;
    d.lamps = m_form.LampBits;
    return d.text();
}

QImage WindowSource::snapshot() const
{
    return m_form.grab().toImage();
}

void WindowSource::padKey(PadKey key, bool down, int modifiers)
{
    MyButton *b = m_form.button(buttonName(key));
    if (!b) return;
    const QPointF centre = QRectF(b->rect()).center();
    QMouseEvent e(down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, centre,
                  b->mapToGlobal(centre), Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                  qtModifiers(modifiers));
    QApplication::sendEvent(b, &e);
}

void WindowSource::keyboardKey(int code, bool down, int modifiers)
{
    const int key = qtKey(code);
    if (!key) return;
    QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, key, qtModifiers(modifiers));
    QApplication::sendEvent(&m_form, &e);
}

} // namespace remotepanel::web
