#include "PanelProgram.h"

#include <QApplication>

namespace remotepanel {

PanelProgram::PanelProgram() : m_window(m_session), m_handover(m_session, m_window) {}

void PanelProgram::start()
{
    m_window.Form_Load();
}

void PanelProgram::quit()
{
    m_session.quit();
    // The terminal and the dialogs first: they end their own waits as they close.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != &m_window && w->isVisible()) w->close();
    m_window.close();
}

} // namespace remotepanel
