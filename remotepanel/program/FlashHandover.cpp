#include "FlashHandover.h"

#include "PanelSession.h"
#include "SharedValues.h"
#include "frmTerminal.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace remotepanel {

namespace {
// The loader gets this long after the probe before the terminal opens its own port.
constexpr int SettleMs = 50;
} // namespace

FlashHandover::FlashHandover(PanelSession &session, QWidget &panel, QObject *parent)
    : QObject(parent), m_session(session), m_panel(&panel)
{
    connect(&m_session, &PanelSession::flashLoaderFound, this, &FlashHandover::loaderFound);
}

frmTerminal *FlashHandover::terminal() const
{
    return m_terminal.data();
}

void FlashHandover::loaderFound()
{
    if (m_panel) m_panel->hide();
    QTimer::singleShot(SettleMs, this, &FlashHandover::openTerminal);
}

void FlashHandover::openTerminal()
{
    if (m_session.quitRequested() || !m_panel) {
        shared().FlashTerminalActive = false;
        m_session.quit();
        return;
    }
    m_terminal = new frmTerminal(m_panel);
    m_terminal->installEventFilter(this);
    m_terminal->Form_Load();
}

bool FlashHandover::eventFilter(QObject *watched, QEvent *event)
{
    // The terminal's unload clears the flag as it closes; the hide that follows is its end.
    if (watched == m_terminal && event->type() == QEvent::Hide && !shared().FlashTerminalActive)
        QTimer::singleShot(0, this, &FlashHandover::terminalClosed);
    return QObject::eventFilter(watched, event);
}

void FlashHandover::terminalClosed()
{
    if (!m_terminal) return;
    m_terminal->removeEventFilter(this);
    m_terminal->deleteLater();
    m_terminal.clear();
    if (m_session.quitRequested()) {
        m_session.quit();
        return;
    }
    if (m_panel) m_panel->show();
    m_session.resume();
}

} // namespace remotepanel
