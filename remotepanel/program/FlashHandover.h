#pragma once

// What the program does when the session finds the instrument in its flash loader: the panel
// window makes way for the flash update terminal, and when that closes the window comes back and
// the session polls again (or the program ends, when the terminal ended it).

#include <QObject>
#include <QPointer>

class QWidget;

namespace remotepanel {

class PanelSession;
class frmTerminal;

class FlashHandover : public QObject
{
    Q_OBJECT
public:
    FlashHandover(PanelSession &session, QWidget &panel, QObject *parent = nullptr);

    frmTerminal *terminal() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loaderFound();
    void openTerminal();
    void terminalClosed();

    PanelSession &m_session;
    QPointer<QWidget> m_panel;
    QPointer<frmTerminal> m_terminal;
};

} // namespace remotepanel
