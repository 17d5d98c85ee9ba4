#pragma once

// The web front end's view of the panel session: its display and link, its keys.

#include "PanelSession.h"
#include "PanelSource.h"


namespace remotepanel::web {

class SessionSource : public PanelSource
{
    Q_OBJECT
public:
    explicit SessionSource(PanelSession &session, QObject *parent = nullptr);

    DisplayState display() const override;
    QString displayText() const override;
    QImage snapshot() const override;
    void padKey(PadKey key, bool down, int modifiers) override;
    void keyboardKey(int code, bool down, int modifiers) override;

private:
    PanelSession &m_session;
};

} // namespace remotepanel::web
