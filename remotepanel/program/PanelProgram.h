#pragma once

// The program's parts put together: one session, its desktop window, and the flash handover.
// Further front ends attach to session(); the session's end is the program's end.

#include "FlashHandover.h"
#include "Form1.h"
#include "PanelSession.h"

namespace remotepanel {

class PanelProgram
{
public:
    PanelProgram();

    // Shows the window and starts the session.
    void start();
    // A signal or a logout: the session ends, every window closes, dialogs and the terminal too.
    void quit();

    PanelSession &session() { return m_session; }
    Form1 &window() { return m_window; }
    FlashHandover &flashHandover() { return m_handover; }

private:
    PanelSession m_session;
    Form1 m_window;
    FlashHandover m_handover;
};

} // namespace remotepanel
