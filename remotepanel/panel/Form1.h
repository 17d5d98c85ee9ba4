#pragma once

// The panel window: the desktop front end of a PanelSession. It shows the session's display,
// turns the keypad, the keyboard and the buttons into the session's keys, opens the setup
// dialog and names a failing link in the LCD's tooltip. All traffic is the session's.

#include "PanelView.h"

#include <QPointer>
#include <functional>

class QMenu;

namespace remotepanel {

class PanelSession;
struct LinkStatus;
class frmSetComms;

class Form1 : public PanelView
{
    Q_OBJECT
public:
    explicit Form1(PanelSession &session, QWidget *parent = nullptr);
    ~Form1() override;

    // Start-up: shown, the controls laid out, the session started (settings, priority, the link);
    // the first poll step follows.
    void Form_Load();

    PanelSession &session() const { return m_session; }
    // Draws the session's display as it is now.
    void DrawPanel();
    // Opens the setup dialog, modal over the panel; the poll steps go on underneath.
    void openSetup();
    frmSetComms *setupDialog() const;
    bool ended() const;

    // The LCD's text to the clipboard; the panel as a PNG file, asked for in a file dialog.
    void copyDisplayText();
    void savePicture();
    // Writes the panel as the window shows it; false with *why when the file cannot be written.
    bool writePicture(const QString &path, QString *why = nullptr) const;
    // The LCD's context menu (built when asked for, for the tests too).
    QMenu *lcdMenu();

Q_SIGNALS:
    void setupRequested();
    // The session has ended and the window has closed.
    void programEnded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void connectControls();
    void showLinkStatus(const LinkStatus &status);
    void sessionEnded();
    bool keyEvent(QEvent *event);
    bool dragEvent(QEvent *event);

    PanelSession &m_session;
    QPointer<frmSetComms> m_setup;
    QPointer<QMenu> m_lcdMenu;
    bool m_dragging = false;
    QPointF m_dragOrigin;
};

} // namespace remotepanel
