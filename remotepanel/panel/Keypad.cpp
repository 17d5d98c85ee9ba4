// The keypad, the keyboard and the window drag. Handlers never talk to the instrument: they hand
// keys to the session, which fills its one command slot, and the poll step sends it.

#include "Form1.h"
#include "MyButton.h"
#include "PanelSession.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <optional>

namespace remotepanel {

namespace {

constexpr int kServiceBits = MyButton::ShiftBit | MyButton::CtrlBit;

// The instrument's keys on the keyboard; Shift+Ctrl+Up (no other modifier) is the service key.
std::optional<PanelKey> panelKey(int qtKey, int bits)
{
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return PanelKey::Enter;
    case Qt::Key_Escape:
        return PanelKey::Escape;
    case Qt::Key_End:
        return PanelKey::Reset;
    case Qt::Key_Home:
        return PanelKey::Start;
    case Qt::Key_Left:
        return PanelKey::Left;
    case Qt::Key_Up:
        return bits == kServiceBits ? PanelKey::Service : PanelKey::Up;
    case Qt::Key_Right:
        return PanelKey::Right;
    case Qt::Key_Down:
        return PanelKey::Down;
    default:
        return std::nullopt;
    }
}

constexpr PanelKey navKeys[4] = {PanelKey::Up, PanelKey::Down, PanelKey::Left, PanelKey::Right};

} // namespace

void Form1::connectControls()
{
    for (int i = 0; i < 4; ++i) {
        connect(navButton(i), &MyButton::mousePress, this,
                [this, i](Qt::MouseButton, int shift, int, int) {
                    m_session.pressKey(i == 0 && shift == kServiceBits ? PanelKey::Service
                                                                        : navKeys[i]);
                });
        // The release is the arrow's, after a service press too.
        connect(navButton(i), &MyButton::mouseRelease, this,
                [this, i](Qt::MouseButton, int, int, int) { m_session.releaseKey(navKeys[i]); });
    }
    const auto clicked = [this](const char *name, PanelKey key) {
        connect(button(QLatin1String(name)), &MyButton::clicked, this,
                [this, key] { m_session.pressKey(key); });
    };
    clicked("btnEnter", PanelKey::Enter);
    clicked("btnStart", PanelKey::Start);
    clicked("btnReset", PanelKey::Reset);
    MyButton *escape = button(QStringLiteral("btnEscape"));
    connect(escape, &MyButton::mousePress, this, [this] { m_session.pressKey(PanelKey::Escape); });
    connect(escape, &MyButton::mouseRelease, this,
            [this] { m_session.releaseKey(PanelKey::Escape); });
    MyButton *setup = button(QStringLiteral("btnSetup"));
    connect(setup, &MyButton::clicked, this, &Form1::setupRequested);
    connect(setup, &MyButton::clicked, this, &Form1::openSetup);
    connect(button(QStringLiteral("btnExit")), &MyButton::clicked, this,
            [this] { m_session.quit(); });
}

bool Form1::keyEvent(QEvent *event)
{
    const auto *key = static_cast<QKeyEvent *>(event);
    const int bits = MyButton::modifierBits(key->modifiers());
    if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
        if (key->key() == Qt::Key_C && bits == MyButton::CtrlBit) {
            copyDisplayText();
            return true;
        }
        if (key->key() == Qt::Key_S && bits == kServiceBits) {
            savePicture();
            return true;
        }
    }
    const std::optional<PanelKey> panel = panelKey(key->key(), bits);
    if (!panel) return true;
    if (event->type() == QEvent::KeyPress)
        m_session.pressKey(*panel, KeyRepeat::BySender);
    // The keyboard's auto-repeat sends releases between the repeated presses; a key is
    // released only once, when it really comes up.
    else if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat())
        m_session.releaseKey(*panel, KeyRepeat::BySender);
    return true;
}

bool Form1::dragEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *e = static_cast<QMouseEvent *>(event);
        m_dragOrigin = e->position();
        m_dragging = true;
        return true;
    }
    case QEvent::MouseMove: {
        const auto *e = static_cast<QMouseEvent *>(event);
        if (m_dragging)
            move(x() + int(e->position().x() - m_dragOrigin.x()),
                 y() + int(e->position().y() - m_dragOrigin.y()));
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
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
        if (type == QEvent::ShortcutOverride) return true;
        return keyEvent(event); // every key is consumed: no control acts on it
    }
    if (isDragSurface(watched)) return dragEvent(event);
    return QWidget::eventFilter(watched, event);
}

} // namespace remotepanel
