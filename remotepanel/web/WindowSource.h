#pragma once

// The web front end's view of the desktop panel window: its display and its keys, pressed as
// the window's own buttons and keyboard are, so both take the same road to the instrument.

#include "PanelSource.h"

namespace remotepanel {
class Form1;
}

namespace remotepanel::web {

class WindowSource : public PanelSource
{
    Q_OBJECT
public:
    explicit WindowSource(Form1 &form, QObject *parent = nullptr);

    DisplayState display() const override;
    QString displayText() const override;
    QImage snapshot() const override;
    void padKey(PadKey key, bool down, int modifiers) override;
    void keyboardKey(int code, bool down, int modifiers) override;

private:
    Form1 &m_form;
    DisplayState m_last;
};

} // namespace remotepanel::web
