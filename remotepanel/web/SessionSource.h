#pragma once

// The web front end's view of the panel session: its display and link, its keys.

#include "PanelSession.h"
#include "PanelSource.h"

#include <functional>

namespace remotepanel::web {

class SessionSource : public PanelSource
{
    Q_OBJECT
public:
    using Snapshot = std::function<QImage()>;

    // snapshot draws the panel as its window shows it.
    SessionSource(PanelSession &session, Snapshot snapshot, QObject *parent = nullptr);

    DisplayState display() const override;
    QString displayText() const override;
    QImage snapshot() const override { return m_snapshot(); }
    void padKey(PadKey key, bool down, int modifiers) override;
    void keyboardKey(int code, bool down, int modifiers) override;

private:
    PanelSession &m_session;
    Snapshot m_snapshot;
};

} // namespace remotepanel::web
